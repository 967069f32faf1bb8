// Taking planned units back out of a plan directory.
#include "tools/plan/plan_snapshot.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/result_file.h"

// Holds the manifest's bytes in memory from construction on, so it must be built before planning
// touches the directory; restore() then writes those bytes back, or removes the manifest if none
// was read, and only afterwards deletes the added units' files.
PlanSnapshot::PlanSnapshot(const std::string &out_dir) : dir_(out_dir) {
  std::string ignored;
  had_manifest_ = read_file(dir_ + "/" + MANIFEST_NAME, manifest_, ignored);
}

bool PlanSnapshot::restore(const std::vector<PlannedUnit> &added, std::string &error) const {
  const std::string manifest = dir_ + "/" + MANIFEST_NAME;
  if (had_manifest_) {
    // Whole or not at all: a temporary file renamed over the manifest.
    const std::string temp = manifest + ".restore";
    FILE *out = std::fopen(temp.c_str(), "wb");
    bool ok = out != nullptr && std::fwrite(manifest_.data(), 1, manifest_.size(), out) == manifest_.size();
    // Flushed and synced before the rename, so the manifest's name never moves to bytes still in a
    // buffer; the trailing `ok` keeps an earlier short write a failure.
    ok = out != nullptr && std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), manifest.c_str()) != 0) {
      error = "can't put back " + manifest + ": " + std::strerror(errno);
      std::remove(temp.c_str());
      return false;
    }
  } else if (std::remove(manifest.c_str()) != 0 && errno != ENOENT) {
    error = "can't remove " + manifest + ": " + std::strerror(errno);
    return false;
  }
  for (const PlannedUnit &u : added) {
    const std::string file = dir_ + "/" + u.name;
    // A file already gone counts as removed, so a restore that stopped halfway can be repeated.
    if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
      error = "can't remove " + file + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}
