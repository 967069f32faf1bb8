// What the project's database knows about the hosts named in the ledger: the
// name shown for each and how many of its results the validator judged
// invalid. Read with the database's own client and a client defaults file
// (user, password, host, port, database), so no secret is on a command line.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProjectHost {
  std::string
      name;  // the public name of the host's owner ("Anonymous" unless they show their hosts); empty when not known
  long long invalid = 0;  // results the validator judged invalid
  double credit = 0;      // credit granted to its valid results
};

// Fills `hosts`, keyed by host id in decimal, for every id among
// `ledger_hosts` (other names are left out) and every host with an invalid
// result or with credit. False with `error` when the database cannot be read.
bool read_project_hosts(const std::string &defaults_file, const std::vector<std::string> &ledger_hosts,
                        std::map<std::string, ProjectHost> &hosts, std::string &error);

// Splits the client's batch output into rows of fields, undoing its escapes
// (\t, \n, \\, \0) inside fields.
std::vector<std::vector<std::string>> batch_rows(const std::string &output);
