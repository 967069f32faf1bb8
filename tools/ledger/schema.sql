-- The ledger's tables and indexes. Opening a ledger runs the whole file in
-- one transaction, so each statement leaves a ledger that has its table or
-- index already as it is; columns added later are added by the ledger's
-- migration (tools/ledger/ledger.cpp).
CREATE TABLE IF NOT EXISTS units (
  name TEXT PRIMARY KEY,
  chain TEXT,                  -- the plan it belongs to
  seq INTEGER,                 -- its place in the plan; NULL for gap units and units not planned here
  closes TEXT,                 -- for a gap unit: the unit whose gap it closes
  file TEXT,
  start_state TEXT,            -- the state lines of the unit file
  start_path TEXT,
  sectors INTEGER,
  state TEXT NOT NULL,         -- planned, done, failed
  error_mask INTEGER,
  wu_id TEXT,
  batch_id TEXT
);
CREATE INDEX IF NOT EXISTS units_chain ON units(chain, seq);
CREATE INDEX IF NOT EXISTS units_closes ON units(closes);
CREATE TABLE IF NOT EXISTS results (
  id INTEGER PRIMARY KEY,
  unit TEXT NOT NULL,
  result_id TEXT NOT NULL,
  host TEXT NOT NULL,
  digest TEXT NOT NULL,
  file TEXT,
  runtime REAL,
  well_formed INTEGER NOT NULL,
  problem TEXT,
  state TEXT,                  -- the state lines, when well formed
  path TEXT,
  p_cnt INTEGER, workpoint INTEGER, primepoint INTEGER, checksum INTEGER, sec_num INTEGER,
  mark TEXT,
  added_at INTEGER,            -- when the ledger recorded it (Unix time); NULL in ledgers older than the column
  UNIQUE (unit, result_id, digest)
);
CREATE TABLE IF NOT EXISTS rechecks (
  name TEXT PRIMARY KEY,       -- the grid's unit that computes it again
  unit TEXT NOT NULL,          -- the unit whose outcome is re-checked
  result_id TEXT NOT NULL,     -- the result no longer trusted
  host TEXT NOT NULL
);
-- Every result the grid's validator judged, replicas and re-checks
-- included: what the campaign's hosts spent, against the units it bought.
CREATE TABLE IF NOT EXISTS checked_results (
  result_id TEXT PRIMARY KEY,
  unit TEXT NOT NULL,          -- the unit it counts for (a re-check's is the re-checked unit)
  host TEXT NOT NULL,
  runtime REAL,                -- its CPU seconds on the host; NULL when unknown
  valid INTEGER NOT NULL       -- whether it passed the check
);
-- The spot checks of results accepted without a second one: stretches of
-- the result's trail walked again on the server.
CREATE TABLE IF NOT EXISTS spot_checks (
  result_id TEXT PRIMARY KEY,
  unit TEXT NOT NULL,
  host TEXT NOT NULL,
  verdict TEXT NOT NULL,       -- agree, differ
  stretches INTEGER,           -- stretches walked again
  of_stretches INTEGER,        -- of the trail's; NULL when the trail was not read
  whole INTEGER NOT NULL,      -- every stretch, since the result's work fell short of the unit's estimate
  cpu_s REAL NOT NULL,         -- the server's CPU seconds for the check
  detail TEXT,
  checked_at INTEGER
);
CREATE TABLE IF NOT EXISTS forecasts (
  chain TEXT PRIMARY KEY,      -- the plan whose whole walk it forecasts
  start_path TEXT,
  sectors INTEGER,
  est_cpu_s REAL,              -- reference CPU seconds of the whole walk
  uncertainty_s REAL
);
CREATE TABLE IF NOT EXISTS findings (
  id INTEGER PRIMARY KEY,
  unit TEXT NOT NULL,
  result_id TEXT NOT NULL,
  host TEXT NOT NULL,
  file TEXT,
  line TEXT NOT NULL,
  UNIQUE (unit, result_id, host, line)
);
CREATE TABLE IF NOT EXISTS verifications (
  line TEXT PRIMARY KEY,       -- a finding line as results report it
  verdict TEXT NOT NULL,       -- semiperfect, weird, not-abundant, even, not-a-number, out-of-range, undecided
  certificate TEXT,            -- semiperfect: distinct proper divisors summing to the number, d1+d2+...
  detail TEXT,
  seconds REAL,                -- CPU seconds the verification took
  limit_seconds REAL,          -- the limit it ran under
  verified_at TEXT             -- when, in UTC
);
