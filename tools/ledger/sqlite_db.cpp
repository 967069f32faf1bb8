// Statements and transactions over SQLite's C interface.
#include "tools/ledger/sqlite_db.h"

// Wraps SQLite's C calls so that failures surface as a bool and a message. A statement is prepared
// on construction, bound through chained calls, then stepped; bind results are not checked. Each
// step's code is remembered, which lets the end of the rows be told from an error afterwards.
std::string db_error(sqlite3 *db) { return std::string("ledger: ") + sqlite3_errmsg(db); }

bool exec(sqlite3 *db, const char *sql, std::string &error) {
  char *msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  error = std::string("ledger: ") + (msg ? msg : sqlite3_errmsg(db));
  // SQLite allocated the message, so its own free must release it; null is accepted.
  sqlite3_free(msg);
  return false;
}

// A query that fails also reads as false, the same as a missing column.
bool has_column(sqlite3 *db, const char *table, const char *column) {
  Statement s(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  return s.text(1, table).text(2, column).step() == SQLITE_ROW;
}

Statement::Statement(sqlite3 *db, const char *sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(st_); }

bool Statement::ok(std::string &error) const {
  if (ok()) return true;
  error = db_error(db_);
  return false;
}

Statement &Statement::reset() {
  sqlite3_reset(st_);
  // Resetting alone keeps the old values; clearing makes any parameter not bound again NULL.
  sqlite3_clear_bindings(st_);
  last_ = SQLITE_OK;
  return *this;
}

Statement &Statement::text(int i, const std::string &v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed.
  sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement &Statement::integer(int i, long long v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}

Statement &Statement::real(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}

Statement &Statement::null(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}

int Statement::step() { return last_ = st_ == nullptr ? SQLITE_ERROR : sqlite3_step(st_); }

bool Statement::run(std::string &error) {
  if (step() == SQLITE_DONE) return true;
  error = db_error(db_);
  return false;
}

bool Statement::row() { return step() == SQLITE_ROW; }

bool Statement::done(std::string &error) const {
  if (last_ == SQLITE_DONE) return true;
  error = db_error(db_);
  return false;
}

bool Statement::first_row(std::string &error) {
  if (step() == SQLITE_ROW) return true;
  error = db_error(db_);
  return false;
}

// NULL comes back as an empty string; column_null tells the two apart. Columns count from 0, bound
// parameters from 1.
std::string Statement::column_text(int i) {
  const unsigned char *t = sqlite3_column_text(st_, i);
  return t == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(t));
}

long long Statement::column_int(int i) { return sqlite3_column_int64(st_, i); }

double Statement::column_real(int i) { return sqlite3_column_double(st_, i); }

bool Statement::column_null(int i) { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

// A failed BEGIN leaves the flag false, so the destructor has nothing to roll back.
bool Transaction::begin(std::string &error) { return active_ = exec(db_, "BEGIN IMMEDIATE", error); }

bool Transaction::commit(std::string &error) {
  // A failed COMMIT can leave the transaction open, so the flag stays set and the destructor rolls
  // it back.
  if (!exec(db_, "COMMIT", error)) return false;
  active_ = false;
  return true;
}

Transaction::~Transaction() {
  std::string ignored;
  if (active_) exec(db_, "ROLLBACK", ignored);
}
