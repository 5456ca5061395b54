// What OK of the object scale dialog does to each gathered object: which of
// the scales added in the dialog it gains and which of the deleted ones it
// loses. An object gains every added scale it lacks, then loses every deleted
// scale it carries (one it has just gained included), but never its last
// scale; a scale deleted and then added again is not lost, since the user
// last saw it on every object. Names only: the dialog looks up the drawing's
// scales, and the host applies them to every object in one call
// (zkdbChangeObjectContexts), additions first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ZkOCObjectScalePlan {
 public:
  using NameTest = std::function<bool(std::string_view)>;

  // added and deleted: the dialog's names in the order they entered;
  // readded: a deleted name added again afterwards; known: a name the
  // drawing knows (the others change nothing).
  ZkOCObjectScalePlan(const std::vector<std::string>& added, const std::vector<std::string>& deleted,
                      const NameTest& readded, const NameTest& known);

  // The names objects may gain, and those they may lose, in order.
  const std::vector<std::string>& gained() const { return mGained; }
  const std::vector<std::string>& lost() const { return mLost; }
  bool empty() const { return mGained.empty() && mLost.empty(); }

 private:
  std::vector<std::string> mGained;
  std::vector<std::string> mLost;
};
