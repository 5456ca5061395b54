/*
 * Reads and writes drawing variables through zkedGetVar() and zkedSetVar(), and through the
 * variables object of the document beneath them. Values travel in a resbuf, whose restype says
 * which member of resval holds them. Fixture tests each get a drawing of their own, so a write in
 * one does not reach the next; the plain tests at the end look at having no drawing and at having
 * two.
 */
#include <gtest/gtest.h>

#include "test_database.h"
#include "zk/zkvars.h"
#include "zkhost/core/documents.h"
#include "zkhost/core/variables.h"

namespace {

resbuf shortValue(short v) {
  resbuf rb;
  rb.restype = ZKRTSHORT;
  rb.resval.rint = v;
  return rb;
}

// Folds a failed read and a value of another type into nullopt, so one comparison with a number
// checks status, type and value together.
std::optional<short> readShort(const wchar_t* name) {
  resbuf rb;
  if (zkedGetVar(name, &rb) != ZKRTNORM || rb.restype != ZKRTSHORT) return std::nullopt;
  return rb.resval.rint;
}

class VariablesTest : public ::testing::Test {
 protected:
  zkhost::DocumentScope mDoc{std::make_unique<EmptyTestDatabase>()};
};

TEST_F(VariablesTest, DefaultsOfANewDrawing) {
  EXPECT_EQ(readShort(L"MEASUREMENT"), 0);
  EXPECT_EQ(readShort(L"HIDEXREFSCALES"), 1);
  EXPECT_EQ(readShort(L"ANNOALLVISIBLE"), 1);
  EXPECT_EQ(readShort(L"annoallvisible"), 1);  // names without regard to case
  resbuf rb;
  ASSERT_EQ(zkedGetVar(L"CLAYER", &rb), ZKRTNORM);
  EXPECT_EQ(rb.restype, ZKRTSTR);
  EXPECT_STREQ(rb.resval.rstring, L"0");
  // A string read from a variable is given back with this call, which also clears the pointer.
  zkutRelRbText(&rb);
  EXPECT_EQ(rb.resval.rstring, nullptr);
}

TEST_F(VariablesTest, WritesThatPassTheChecks) {
  resbuf one = shortValue(1);
  EXPECT_EQ(zkedSetVar(L"MEASUREMENT", &one), ZKRTNORM);
  EXPECT_EQ(readShort(L"MEASUREMENT"), 1);
  resbuf zero = shortValue(0);
  EXPECT_EQ(zkedSetVar(L"AnnoAllVisible", &zero), ZKRTNORM);
  EXPECT_EQ(readShort(L"ANNOALLVISIBLE"), 0);
  std::wstring layer = L"Beschriftung ä";
  resbuf text;
  text.restype = ZKRTSTR;
  // rstring points into layer, which therefore has to live until the call is done.
  text.resval.rstring = layer.data();
  EXPECT_EQ(zkedSetVar(L"CLAYER", &text), ZKRTNORM);
  resbuf back;
  ASSERT_EQ(zkedGetVar(L"CLAYER", &back), ZKRTNORM);
  EXPECT_EQ(std::wstring(back.resval.rstring), layer);
  zkutRelRbText(&back);
}

// ZKRTREJ answers a known variable given a bad value, ZKRTERROR an unknown name or a null
// argument. The type has to match exactly: 1 as a long or a real is refused for MEASUREMENT though
// 1 as a short is accepted.
TEST_F(VariablesTest, RefusedWritesLeaveTheValue) {
  // Outlives the table, since one row keeps a pointer to its buffer.
  std::wstring empty;
  struct Case {
    const wchar_t* name;
    resbuf value;
    int status;
  } cases[] = {
      {L"MEASUREMENT", shortValue(2), ZKRTREJ},
      {L"MEASUREMENT", shortValue(-1), ZKRTREJ},
      {L"ANNOALLVISIBLE", shortValue(5), ZKRTREJ},
      {L"MEASUREMENT", [] { resbuf r; r.restype = ZKRTLONG; r.resval.rlong = 1; return r; }(), ZKRTREJ},
      {L"MEASUREMENT", [] { resbuf r; r.restype = ZKRTREAL; r.resval.rreal = 1; return r; }(), ZKRTREJ},
      {L"CLAYER", shortValue(1), ZKRTREJ},
      {L"CLAYER", [&] { resbuf r; r.restype = ZKRTSTR; r.resval.rstring = empty.data(); return r; }(), ZKRTREJ},
      {L"CLAYER", [] { resbuf r; r.restype = ZKRTSTR; r.resval.rstring = nullptr; return r; }(), ZKRTREJ},
      {L"NOSUCHVAR", shortValue(0), ZKRTERROR},
  };
  for (auto& c : cases) {
    EXPECT_EQ(zkedSetVar(c.name, &c.value), c.status) << c.name;
  }
  // Both variables still hold the defaults of a new drawing after all the refusals.
  EXPECT_EQ(readShort(L"MEASUREMENT"), 0);
  EXPECT_EQ(readShort(L"ANNOALLVISIBLE"), 1);
  zkhost::VarValue layer;
  EXPECT_EQ(zkhost::getVariable("CLAYER", layer), Zenk::eOk);
  EXPECT_EQ(std::get<std::string>(layer), "0");
  // 42 is a marker: a failed read may not touch the caller's buffer.
  resbuf rb = shortValue(42);
  EXPECT_EQ(zkedGetVar(L"NOSUCHVAR", &rb), ZKRTERROR);
  EXPECT_EQ(rb.resval.rint, 42);  // left as it was
  EXPECT_EQ(zkedGetVar(nullptr, &rb), ZKRTERROR);
  EXPECT_EQ(zkedGetVar(L"MEASUREMENT", nullptr), ZKRTERROR);
  EXPECT_EQ(zkedSetVar(L"MEASUREMENT", nullptr), ZKRTERROR);
}

TEST_F(VariablesTest, UncheckedWritesForFilesStillCheckTheType) {
  auto& vars = mDoc.document()->variables();
  // set() refuses 2 as out of range, but this way in skips the range and stores it.
  EXPECT_EQ(vars.setUnchecked("MEASUREMENT", std::int16_t{2}), Zenk::eOk);
  EXPECT_EQ(readShort(L"MEASUREMENT"), 2);
  EXPECT_EQ(vars.setUnchecked("MEASUREMENT", std::string("1")), Zenk::eWrongType);
  EXPECT_EQ(vars.set("MEASUREMENT", std::int16_t{3}), Zenk::eOutOfRange);
  EXPECT_EQ(vars.setUnchecked("NOSUCHVAR", std::int16_t{0}), Zenk::eUnknownVariable);
  auto values = vars.values();
  // The number of variables and the place of MEASUREMENT are fixed here, so adding or reordering
  // variables affects this test. The value is still 2 because set() refused the 3.
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0].first, "MEASUREMENT");
  EXPECT_EQ(std::get<std::int16_t>(values[0].second), 2);
}

TEST_F(VariablesTest, BindingsRouteAVariableToItsOwner) {
  std::string current = "Walls";
  auto& vars = mDoc.document()->variables();
  // From here on reads call the first function and writes the second, whose status decides whether
  // the write counts. Both refer to the local string current, so the binding must be removed
  // before the test returns; the document lives longer than that string.
  vars.bind("CLAYER", {[&] { return zkhost::VarValue(current); },
                       [&](const zkhost::VarValue& v) {
                         const auto& name = std::get<std::string>(v);
                         if (name != "Walls" && name != "Text") return Zenk::eKeyNotFound;
                         current = name;
                         return Zenk::eOk;
                       }});
  EXPECT_EQ(zkhost::setVariable("CLAYER", std::string("Text")), Zenk::eOk);
  EXPECT_EQ(current, "Text");
  EXPECT_EQ(zkhost::setVariable("CLAYER", std::string("Nowhere")), Zenk::eKeyNotFound);
  std::wstring nowhere = L"Nowhere";
  resbuf rb;
  rb.restype = ZKRTSTR;
  rb.resval.rstring = nowhere.data();
  // The same refusal that setVariable() passes on as eKeyNotFound reaches a caller of the service
  // as ZKRTREJ.
  EXPECT_EQ(zkedSetVar(L"CLAYER", &rb), ZKRTREJ);
  zkhost::VarValue v;
  zkhost::getVariable("CLAYER", v);
  EXPECT_EQ(std::get<std::string>(v), "Text");
  vars.unbind("CLAYER");
}

TEST(Variables, DrawingVariablesNeedADrawing) {
  // The test means something only if no earlier test left a drawing current, hence the fatal
  // check.
  ASSERT_EQ(zkhost::documentManager().curDocument(), nullptr);
  resbuf rb = shortValue(7);
  EXPECT_EQ(zkedGetVar(L"MEASUREMENT", &rb), ZKRTERROR);
  EXPECT_EQ(rb.resval.rint, 7);
  resbuf one = shortValue(1);
  EXPECT_EQ(zkedSetVar(L"ANNOALLVISIBLE", &one), ZKRTERROR);
}

TEST(Variables, EachDrawingHasItsOwnValues) {
  zkhost::DocumentScope a(std::make_unique<EmptyTestDatabase>());
  zkhost::DocumentScope b(std::make_unique<EmptyTestDatabase>());
  resbuf one = shortValue(1);
  ASSERT_EQ(zkedSetVar(L"MEASUREMENT", &one), ZKRTNORM);  // b is current
  // Switching drawings neither copies nor resets values: a still reads 0, and b has kept its 1
  // when it is current again.
  zkhost::documentManager().setCurDocument(a.document());
  EXPECT_EQ(readShort(L"MEASUREMENT"), 0);
  zkhost::documentManager().setCurDocument(b.document());
  EXPECT_EQ(readShort(L"MEASUREMENT"), 1);
}

}  // namespace
