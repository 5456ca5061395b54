// Which scales the object scale dialog counts as common to the objects it
// gathered: one table that the in-process suite and the zkhost run suite
// both play, each on its own drawing. Scales are numbered 0, 1 and 2, and
// each driver maps them, and the objects below, to its drawing's.
#pragma once

#include <vector>

namespace objscale_cases {

enum class Object {
  Entity,       // carries scales 0 and 1
  Reference,    // annotative itself with scales 0 and 1; its one attribute carries 0
  Bare,         // annotative, without a scale
  OtherEntity,  // carries scales 1 and 2
};

struct ObjectFields {
  Object object;
  std::vector<int> scales, attributeScales;
};

inline const std::vector<ObjectFields> kObjects = {
    {Object::Entity, {0, 1}, {}},
    {Object::Reference, {0, 1}, {0}},
    {Object::Bare, {}, {}},
    {Object::OtherEntity, {1, 2}, {}},
};

// Each recorded object takes part on its own, a reference's attributes
// included, so the order of the picks does not matter (each case is played
// as written and reversed); objects without a scale take no part.
struct CommonCase {
  const char* what;
  std::vector<Object> picks;
  std::vector<int> common;
};

inline const std::vector<CommonCase> kCommonCases = {
    {"an entity and a reference whose attribute carries less", {Object::Entity, Object::Reference}, {0}},
    {"an object without a scale first", {Object::Bare, Object::Entity, Object::OtherEntity}, {1}},
    {"an object without a scale between", {Object::Entity, Object::Bare, Object::OtherEntity}, {1}},
};

}  // namespace objscale_cases
