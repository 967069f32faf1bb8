// Fields of the CSV reports the operator's program writes.
#pragma once

#include <string>

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string &s);
