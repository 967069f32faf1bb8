// The ledger's thin layer over SQLite: prepared statements that bind their
// values, immediate transactions, and the one way a failure of the database
// becomes an error message ("ledger: " and SQLite's own words).
#pragma once

#include <sqlite3.h>
#include <string>

// The error message of the last failure on `db`.
std::string db_error(sqlite3 *db);

// Runs SQL text (one statement or several) that returns no rows.
bool exec(sqlite3 *db, const char *sql, std::string &error);

// Whether `table` has a column named `column`.
bool has_column(sqlite3 *db, const char *table, const char *column);

// One prepared statement. A statement that failed to prepare fails at its
// first step, with the database's message.
class Statement {
 public:
  Statement(sqlite3 *db, const char *sql);
  ~Statement();
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  bool ok() const { return st_ != nullptr; }
  // False with the database's message when it did not prepare.
  bool ok(std::string &error) const;
  // Makes the statement ready to run again with new values.
  Statement &reset();
  Statement &text(int i, const std::string &v);
  Statement &integer(int i, long long v);
  Statement &real(int i, double v);
  Statement &null(int i);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs a statement that returns no rows; false with the message in `error`.
  bool run(std::string &error);
  // The next row: true while there is one. After the last, done() says
  // whether the rows ended or failed.
  bool row();
  // True when the rows that row() stepped through ended without a failure;
  // false with the message in `error` when one stopped them.
  bool done(std::string &error) const;
  // Steps to the one row a query must give; false with the message when it
  // gives none.
  bool first_row(std::string &error);

  std::string column_text(int i);
  long long column_int(int i);
  double column_real(int i);
  bool column_null(int i);

 private:
  sqlite3 *db_;
  sqlite3_stmt *st_ = nullptr;
  int last_ = SQLITE_OK;
};

// One immediate transaction: taken at once (waiting out other writers under
// the busy timeout), rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3 *db) : db_(db) {}
  ~Transaction();
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  bool begin(std::string &error);
  bool commit(std::string &error);

 private:
  sqlite3 *db_;
  bool active_ = false;
};
