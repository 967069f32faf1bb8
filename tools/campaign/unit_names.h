// The ledger's name for a unit that an operator or a daemon names: by its
// name, or by the path of its unit file.
#pragma once

#include <string>

class Ledger;

// The ledger's name for the unit that `add` is given: a unit name it
// knows, or the path of a unit file it planned (whose file name is the
// unit's name and whose bytes are the planned unit's). A name it does not
// know is refused, unless `planned_elsewhere` says that the unit was
// planned outside this ledger: then it is taken as given (a path by its
// file name when it is an existing file).
bool unit_for(Ledger &ledger, const std::string &given, bool planned_elsewhere, std::string &name, std::string &error);
