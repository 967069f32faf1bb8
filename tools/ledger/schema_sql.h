// The ledger's schema, tools/ledger/schema.sql, built into the program
// (cmake/EmbedText.cmake writes its definition).
#pragma once

extern const char *const LEDGER_SCHEMA_SQL;
