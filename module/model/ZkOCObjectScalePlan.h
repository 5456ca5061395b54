// What OK of the object scale dialog does to each gathered object: which of
// the scales added in the dialog it gains and which of the deleted ones it
// loses. An object gains every added scale it lacks, then loses every deleted
// scale it carries (one it has just gained included), but never its last
// scale; a scale deleted and then added again is not lost, since the user
// last saw it on every object. Names only: the dialog looks up the drawing's
// scales and applies the steps.
#pragma once

#include <cstddef>
#include <cstdint>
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

  struct Step {
    bool add;           // gain gained()[index]; otherwise lose lost()[index]
    std::size_t index;
  };
  // The steps for one object, additions first, from what it carries before
  // any: carriesGained(k) for gained()[k], carriesLost(k) for lost()[k]. A
  // loss is a step only where the object carries the scale after the
  // additions; whether it may go is keepsLastScale's, asked at that step.
  template <class CarriesGained, class CarriesLost>
  void stepsFor(CarriesGained&& carriesGained, CarriesLost&& carriesLost, std::vector<Step>& steps) const {
    steps.clear();
    bool gainsAny = false;
    for (std::size_t k = 0; k < mGained.size(); ++k)
      if (!carriesGained(k)) {
        steps.push_back({true, k});
        gainsAny = true;
      }
    for (std::size_t k = 0; k < mLost.size(); ++k)
      if ((gainsAny && mLostIsGained[k] && gainedNow(steps, mLostGainedIndex[k])) || carriesLost(k))
        steps.push_back({false, k});
  }

  // The last-scale guard: an object carrying this many annotation scales
  // keeps the one a loss would take.
  static bool keepsLastScale(std::int32_t carriedCount) { return carriedCount < 2; }

 private:
  static bool gainedNow(const std::vector<Step>& steps, std::size_t gainedIndex) {
    for (const Step& s : steps)
      if (s.add && s.index == gainedIndex) return true;
    return false;
  }

  std::vector<std::string> mGained;
  std::vector<std::string> mLost;
  // Per lost name: whether it is also gained, and at which index.
  std::vector<bool> mLostIsGained;
  std::vector<std::size_t> mLostGainedIndex;
};
