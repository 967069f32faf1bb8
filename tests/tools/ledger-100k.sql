-- A campaign of 100,000 units, as a long-running grid would leave its
-- ledger: one chain of units of two sectors from the start of 10^21, a unit
-- in flight in every thousand, twenty failed units (each a gap), results
-- from 700 hosts recorded one a minute up to now, three findings. Run on a
-- ledger that abundia-grid has made (its tables exist).
WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 99999)
INSERT INTO units (name, chain, seq, file, start_state, start_path, sectors, state)
SELECT printf('big_%06d', n), 'big', n, printf('units/big_%06d', n),
       printf('1000000000000000000000%s0%s100000000000000%s1%s0%s0%s0%s0%s2%s',
              char(10), char(10), char(10), char(10), char(10), char(10), char(10), char(10), char(10)),
       CASE WHEN n = 0 THEN '' ELSE printf('%d 1 %d', n, 3 + 2 * n) END, 2,
       CASE WHEN n % 1000 = 999 THEN 'planned' WHEN n % 5000 = 1234 THEN 'failed' ELSE 'done' END
FROM k;

WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 99999)
INSERT INTO results (unit, result_id, host, digest, file, runtime, well_formed, state, path,
                     p_cnt, workpoint, primepoint, checksum, sec_num, mark, added_at)
SELECT printf('big_%06d', n), printf('%d', 1000000 + n), printf('%d', 1 + n % 700), printf('digest-%d', n),
       printf('upload/big_%06d_0', n), 20 + n % 97 + (n / 20000) * 5, 1, 'state lines',
       printf('%d 1 %d', n + 1, 5 + 2 * n), 1000 + n % 13, 200000 + n % 1009, 3000 + n % 7, 40000 + n % 101, 1,
       NULL, CAST(strftime('%s', 'now') AS INTEGER) - (100000 - n) * 60
FROM k WHERE n % 1000 <> 999 AND n % 5000 <> 1234;

INSERT INTO findings (unit, result_id, host, file, line) VALUES
  ('big_001000', '1001000', '301', 'upload/big_001000_0', '1000000000000000000013: too many divisors'),
  ('big_050000', '1050000', '301', 'upload/big_050000_0', '1000000000000000000031: too many divisors'),
  ('big_090000', '1090000', '401', 'upload/big_090000_0', '1000000000000000000057: too many divisors');
