// The JSON files of the host's and a module's resources (interface files,
// task dialogs), as the dialogs read them when they open. A process that
// opens many drawings one after the other from the same start (a batch's
// members, forked from a parent that read them) reads them once, before any
// drawing: what was read then is kept while the file stays as it was.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zkhost::ui {

// The file's JSON as parseJsonInput reads it (and throwing what it throws),
// or null when the file cannot be opened: the one kept by
// keepJsonResources when the file is still the one read then, else the
// file read now.
std::shared_ptr<const nlohmann::json> readJsonResource(const std::string& path);

// Reads and keeps every JSON file (*.json) of a resources folder and of the
// folders in it (languages, task dialogs); a file that is no JSON is left to
// be read (and refused) when a dialog asks for it.
void keepJsonResources(const std::string& folder);

}  // namespace zkhost::ui
