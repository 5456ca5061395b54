// Drawing files: the examples round trip, every rule of the format is
// enforced with a message that names file, place and rule, and saving is
// atomic even when the disk fails mid-way.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>

#include "../../../host/src/lib/files/drawing_reader.h"
#include "drawing_dump.h"
#include "drawing_fixture.h"
#include "drawing_shapes.h"
#include "temp_dir.h"
#include "zkhost/files/atomic_file.h"
#include "zkhost/db/synthetic_drawing.h"

using namespace zkhost;

namespace {

// Reads the file anew on each call, so every caller changes its own undamaged copy.
std::string example() { return files::readWholeFile(examplePath("floorplan.zkd")); }

// The example with the first occurrence of `from` replaced by `to` (which must occur).
std::string replaced(const std::string& from, const std::string& to) {
  std::string text = example();
  auto at = text.find(from);
  // When the example no longer holds the text to replace, this fails the test with that text as
  // the message and the example comes back unchanged. Only the first occurrence is replaced, so
  // the wording of `from` decides which object a test changes.
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The error message of reading text, or "" when it reads.
std::string errorOf(const std::string& text) {
  // Only a FileError becomes a message; an exception of another type goes through and fails the
  // test. The name passed here is the one the messages must begin with.
  try {
    files::parseDrawing(text, "plan.zkd");
  } catch (const files::FileError& e) {
    return e.what();
  }
  return "";
}

TEST(DrawingFile, EveryExampleReadsAndWritesBackTheSameText) {
  // Without this, a folder with no examples would pass, as the loop would have nothing to check.
  ASSERT_FALSE(exampleDrawings().empty());
  for (const std::string& path : exampleDrawings()) {
    SCOPED_TRACE(path);
    std::string text = files::readWholeFile(path);
    auto db = files::parseDrawing(text, path);
    // Filling the database while reading must not count as a change. The next check compares whole
    // texts, so an example has to be kept exactly in the layout the writer uses, white space and
    // order of fields included.
    EXPECT_FALSE(db->modified());
    EXPECT_EQ(text, files::drawingText(*db));
  }
}

TEST(DrawingFile, TheExampleHoldsWhatTheCommandsNeed) {
  auto db = files::loadDrawing(examplePath("floorplan.zkd"));
  VarValue measurement;
  ASSERT_EQ(Zenk::eOk, db->variables().get("MEASUREMENT", measurement));
  EXPECT_EQ(std::int16_t{1}, std::get<std::int16_t>(measurement));
  EXPECT_EQ("Annotation", db->record(db->currentLayer()).text);
  EXPECT_EQ("1:1", db->record(db->unitScale()).text);
  std::size_t annotative = 0, xref = 0, constant = 0, erased = 0, locked = 0;
  for (std::uint32_t i = 0; i < db->recordCount(); ++i) {
    const db::Record& r = db->record(i);
    // has() gives true or false, which adds 1 or 0 to the count.
    annotative += r.has(db::kAnnotative);
    xref += r.has(db::kXref);
    // Counts only the constant definitions that are annotative as well; a constant one that is not
    // annotative does not disturb the 1 expected below.
    constant += r.has(db::kConstant) && r.has(db::kAnnotative);
    erased += r.erased();
    locked += r.has(db::kLocked);
  }
  EXPECT_GE(annotative, 15u);
  EXPECT_EQ(2u, xref);
  EXPECT_EQ(1u, constant);
  EXPECT_EQ(1u, erased);
  EXPECT_EQ(1u, locked);
}

// The database's tests build the floor plan without reading it; it is the
// example record for record, and writes the example's text.
TEST(DrawingFile, TheFloorPlanBuiltForTheDatabasesTestsIsTheExample) {
  auto read = files::loadDrawing(examplePath("floorplan.zkd"));
  auto built = floorplanDrawing();
  // Compares the records themselves and then the text written from them, so that tests using the
  // built floor plan and tests reading the example work on the same drawing. A change to the
  // example has to be made in floorplanDrawing() too.
  EXPECT_EQ(drawingDump(*read), drawingDump(*built));
  EXPECT_EQ(files::readWholeFile(examplePath("floorplan.zkd")), files::drawingText(*built));
  EXPECT_FALSE(built->modified());
}

TEST(DrawingFile, ASyntheticDrawingRoundTrips) {
  db::SyntheticDrawingOptions options;
  options.annotativeObjects = 500;
  options.scalesPerObject = 3;
  auto db = db::makeSyntheticDrawing(options);
  std::string text = files::drawingText(*db);
  auto again = files::parseDrawing(text, "synthetic.zkd");
  EXPECT_EQ(db->recordCount(), again->recordCount());
  // Compares the text written before with the text written after, which covers every field the
  // writer puts out and not only the number of records.
  EXPECT_EQ(text, files::drawingText(*again));
}

// The entities of a large drawing are read a stretch at a time: places and
// paths far into them, and the fields after them, read as in a small one.
TEST(DrawingFile, ALargeDrawingReadsAndNamesFaultsFarIntoItsEntities) {
  db::SyntheticDrawingOptions options;
  options.annotativeObjects = 8000;
  options.scalesPerObject = 4;
  options.attributeShare = 0.2;
  auto db = db::makeSyntheticDrawing(options);
  std::vector<ZkDbObjectId> picked;
  for (std::uint32_t i = 0; i < db->recordCount() && picked.size() < 3; ++i)
    if (db->record(i).kind == db::Kind::Text && db->record(i).owner == db::kNoIndex) picked.push_back(db->idOf(i));
  // The selection is written after the entities, so three picks give the reader something to get
  // right once the long list is behind it.
  db->setImpliedSelection(picked);
  const std::string text = files::drawingText(*db);
  // Guards the size: if the synthetic drawing became much smaller, the test would no longer reach
  // far into a large file.
  ASSERT_GT(text.size(), 1000000u);
  EXPECT_EQ(text, files::drawingText(*files::parseDrawing(text, "large.zkd")));

  // "line:column" of a place in the text (all of it ASCII).
  auto placeOf = [&](std::size_t at) {
    // Lines count from 1, hence one more than the newlines before the place. The column is the
    // distance from the character after the last newline, also counted from 1. On the first line
    // rfind gives npos, and adding 1 wraps it to 0, so offset 0 becomes 1:1.
    auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    return std::to_string(line) + ":" + std::to_string(at - (text.rfind('\n', at) + 1) + 1);
  };
  std::size_t late = 0;
  // Steps to the 7,000th layer field. The text searched for is 10 characters long, so late + 10 is
  // the first digit of the handle and late + 9 its opening quote, which is where the message must
  // point. FFFF put in front of the digits makes a handle that no layer has.
  for (int k = 0; k < 7000; ++k) late = text.find("\"layer\": \"", late + 1);
  std::string damaged = text;
  damaged.insert(late + 10, "FFFF");
  std::string message = errorOf(damaged);
  EXPECT_EQ(0u, message.find("plan.zkd:" + placeOf(late + 9) + ": entities[")) << message;
  EXPECT_NE(std::string::npos, message.find("].layer: no layer has the handle FFFF")) << message;

  damaged = text;
  // Takes out just the comma, so each entity stays well formed and only the list around them is
  // broken. The fault lies between two entities, where no single one of them would show it.
  damaged.erase(text.rfind("},") + 1, 1);  // the comma between the last two entities
  EXPECT_NE(std::string::npos, errorOf(damaged).find("invalid JSON")) << errorOf(damaged);

  damaged = text;
  ASSERT_EQ(3u, picked.size());
  // The last closing bracket of the text ends the pickfirst list. With three handles already in
  // it, the null becomes element 3, the index the message must name.
  damaged.insert(text.rfind("]"), ", null");  // the pickfirst list, after the entities
  EXPECT_NE(std::string::npos, errorOf(damaged).find("pickfirst[3]: expected a text, found null")) << errorOf(damaged);
}

// The entities are cut into stretches by a scan of the structure alone:
// quotes, backslashes, brackets and commas inside texts, at every place
// against the scan's 64-byte blocks, must not mislead it.
TEST(DrawingFile, TextsFullOfStructureCharactersReadInStretches) {
  auto db = db::Database::newDrawing();
  db::EntityFields e;
  for (int i = 0; i < 6000; ++i) {
    // Up to 70 backslashes and up to 4 quotes, in lengths that change from one entity to the next,
    // move the structure characters against the blocks of the scan. Each backslash is written as
    // two, so the longest run takes 140 bytes and covers more than two blocks. The text ends in a
    // backslash, so the quote that closes it follows an escaped backslash and must still be taken
    // as the end.
    e.text = std::string(static_cast<std::size_t>(i % 71), '\\') + "\"],{[" + std::string(static_cast<std::size_t>(i % 5), '"') +
             "\\";
    e.x = i;
    db->addEntity(e);
  }
  const std::string text = files::drawingText(*db);
  ASSERT_GT(text.size(), 1000000u);
  auto again = files::parseDrawing(text, "texts.zkd");
  EXPECT_EQ(db->recordCount(), again->recordCount());
  EXPECT_EQ(text, files::drawingText(*again));
}

TEST(DrawingFile, TextsKeepEveryCharacterAndEscape) {
  auto db = db::Database::newDrawing();
  db::EntityFields e;
  e.text = "quote \" backslash \\ tab \t newline \n control \x01 umlaut \xC3\xA4 clef \xF0\x9D\x84\x9E";
  db->addEntity(e);
  e.text = "broken \xFF byte";  // not UTF-8: written as U+FFFD so that the file stays readable
  db->addEntity(e);
  auto again = files::parseDrawing(files::drawingText(*db), "t.zkd");
  // The first text must come back byte for byte. The second cannot: its single byte FF returns as
  // the three bytes EF BF BD, the UTF-8 form of U+FFFD, as the next line checks.
  EXPECT_EQ(db->record(db->modelSpace()[0]).text, again->record(again->modelSpace()[0]).text);
  EXPECT_EQ("broken \xEF\xBF\xBD byte", again->record(again->modelSpace()[1]).text);
  // Escapes a hand-written file may use.
  std::string text = replaced("\"text\": \"Kitchen\"", "\"text\": \"K\\u00fcche \\ud834\\udd1e \\/\"");
  auto read = files::parseDrawing(text, "plan.zkd");
  EXPECT_EQ("K\xC3\xBC" "che \xF0\x9D\x84\x9E /", read->record(read->indexOfHandle(0x101)).text);
}

// Both passes of the reader on texts a file may hold: the quick one reads
// what it takes as the strict one does, and leaves the rest to it.
TEST(DrawingFile, TheQuickPassReadsWhatItTakesAsTheStrictPassDoes) {
  struct Case {
    const char* what;
    std::string text;
    bool quick;  // whether the quick pass takes it
  };
  db::SyntheticDrawingOptions options;
  options.annotativeObjects = 300;
  const Case cases[] = {
      {"the example", example(), true},
      {"a synthetic drawing", files::drawingText(*db::makeSyntheticDrawing(options)), true},
      {"other white space", replaced("{\"handle\": \"101\", ", "{\r\n\t\"handle\" :\t\"101\" ,\n"), true},
      {"simple escapes", replaced("\"Kitchen\"", "\"K\\\"it\\\\ch\\/en\\n\\t\""), true},
      {"non-ASCII texts", replaced("\"Kitchen\"", "\"K\xC3\xBC" "che \xF0\x9D\x84\x9E\""), true},
      {"numbers with exponents and many digits",
       replaced("[1500, 6500]", "[1.5e3, 6500.00000000000000000001]"), true},
      {"a scale of 1:100000 as it is written", replaced("\"drawingUnits\": 50", "\"drawingUnits\": 1e+05"), true},
      {"handles in small letters, with leading zeros, of 16 digits",
       replaced("\"handle\": \"101\"", "\"handle\": \"0000000000000abc\""), true},
      {"a handle written with an escape", replaced("\"handle\": \"101\"", "\"handle\": \"1\\u0030F\""), false},
      {"a \\u escape", replaced("\"Kitchen\"", "\"K\\u00fcche\""), false},
      {"a number too small to keep its precision", replaced("[1500, 6500]", "[1e-310, 6500]"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto strict = files::parseDrawingStrictly(c.text, "plan.zkd");
    auto quick = files::parseDrawingQuickly(c.text, "plan.zkd");
    // A null result means the quick pass gave up, not that the file is bad. The check goes both
    // ways: it also fails when the quick pass takes a text it is expected to leave.
    ASSERT_EQ(c.quick, quick != nullptr);
    if (quick) {
      EXPECT_EQ(files::drawingText(*strict), files::drawingText(*quick));
    }
    // Whichever pass parseDrawing ends up using, the result must be the drawing the strict pass
    // reads.
    EXPECT_EQ(files::drawingText(*strict), files::drawingText(*files::parseDrawing(c.text, "plan.zkd")));
  }
}

// One way to damage the example and what the message must then say. The place has to match exactly
// when it is given; path and rule only need to occur somewhere in the message, so an empty path
// accepts any. The text is a function, so it is made when its row runs and a failed replacement is
// reported under that row's name.
struct Damage {
  const char* what;
  std::function<std::string()> text;
  const char* place;  // "line:column" where the message points, or "" to skip
  const char* path;
  const char* rule;
};

TEST(DrawingFile, DamagedFilesAreRefusedWithFilePlaceAndRule) {
  // Has to outlive the table, because some rows capture it by reference and read it when the loop
  // calls them.
  const std::string text = example();
  const Damage damages[] = {
      {"empty file", [] { return std::string(); }, "1:1", "", "the file is empty"},
      {"cut short", [&] { return text.substr(0, text.find("  \"pickfirst\"")); }, "", "", "unexpected end of file"},
      {"not a drawing", [] { return std::string("[1, 2]"); }, "1:1", "", "expected an object, found an array"},
      {"another version", [] { return replaced("zk-drawing/1", "zk-drawing/2"); }, "2:13", "format",
       "is not supported"},
      {"unknown field", [] { return replaced("\"annotative\": true, \"scales\": [\"23\"]}", "\"annotativ\": true}"); },
       "", "blocks[0].entities[0].annotativ", "unknown field \"annotativ\""},
      {"missing field", [] { return replaced("\"position\": [1500, 6500], ", ""); }, "", "entities[1]",
       "missing field \"position\""},
      {"field twice", [] { return replaced("\"name\": \"Walls\"", "\"name\": \"Walls\", \"name\": \"W\""); }, "",
       "layers[1].name", "given twice"},
      {"field twice, once with an escape",
       [] { return replaced("\"name\": \"Walls\"", "\"name\": \"Walls\", \"na\\u006de\": \"W\""); }, "6:39",
       "layers[1].name", "given twice"},
      {"unknown layer handle", [] { return replaced("\"type\": \"text\", \"layer\": \"12\"", "\"type\": \"text\", \"layer\": \"99\""); },
       "", "entities[1].layer", "no layer has the handle 99"},
      {"handle of the wrong kind", [] { return replaced("\"scales\": [\"23\", \"24\"]}", "\"scales\": [\"12\", \"24\"]}"); },
       "", "scales[0]", "names a layer, not a scale"},
      {"duplicate handle", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"101\""); }, "",
       "entities[2].handle", "the handle 101 is used twice"},
      {"handle of a layer", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"12\""); }, "",
       "entities[2].handle", "the handle 12 is used twice: it is also the handle of a layer \"Annotation\""},
      {"duplicate handle inside a block reference",
       [] { return replaced("\"handle\": \"112\"", "\"handle\": \"111\""); }, "", "attributes[1].handle",
       "the handle 111 is used twice"},
      {"bad handle", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"10G\""); }, "", "entities[2].handle",
       "hexadecimal digits"},
      {"handle of 17 digits", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"10000000000000102\""); }, "",
       "entities[2].handle", "hexadecimal digits"},
      {"handle 0", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"000\""); }, "", "entities[2].handle",
       "hexadecimal digits"},
      {"empty handle", [] { return replaced("\"layer\": \"12\"", "\"layer\": \"\""); }, "", "].layer",
       "hexadecimal digits"},
      {"handle cut short", [] { return replaced("\"handle\": \"102\"", "\"handle\": \"102"); }, "", "",
       "invalid JSON"},
      {"duplicate scale name", [] { return replaced("\"name\": \"1:10\"", "\"name\": \"1:50\""); }, "",
       "scales[3].name", "the scale name \"1:50\" is used twice"},
      {"duplicate scale name in another case",
       [] { return replaced("\"name\": \"Site|1:1000\"", "\"name\": \"SITE|1:500\""); }, "", "scales[7].name",
       "without regard to case"},
      {"two unit scales", [] { return replaced("\"drawingUnits\": 10}", "\"drawingUnits\": 10, \"unit\": true}"); },
       "", "scales[1].unit", "only one scale can be the unit scale"},
      {"a ratio of 0", [] { return replaced("\"drawingUnits\": 10}", "\"drawingUnits\": 0}"); }, "",
       "scales[1].drawingUnits", "must be greater than 0"},
      {"a ratio that is not finite",
       [] { return replaced("\"paperUnits\": 1, \"drawingUnits\": 10}", "\"paperUnits\": 1e300, \"drawingUnits\": 1e-300}"); },
       "", "scales[1]", "the ratio of paper units to drawing units must be a finite number greater than 0"},
      {"a number out of range", [] { return replaced("\"drawingUnits\": 10}", "\"drawingUnits\": 1e999}"); }, "",
       "scales[1].drawingUnits", "out of range"},
      {"a wrong type", [] { return replaced("\"drawingUnits\": 10}", "\"drawingUnits\": \"10\"}"); }, "",
       "scales[1].drawingUnits", "expected a number, found a text"},
      {"a word that is no JSON value", [] { return replaced("\"position\": [1500, 6500]", "\"position\": [nan, 0]"); },
       "", "entities[1].position[0]", "expected a number, found nan"},
      {"a scale on a non-annotative object",
       [] { return replaced("\"text\": \"Ground floor plan\"}", "\"text\": \"Ground floor plan\", \"scales\": [\"23\"]}"); },
       "", "entities[9].scales", "a non-annotative object cannot carry scales"},
      {"a scale on a proxy entity",
       [] { return replaced("\"text\": \"Survey mark\", \"annotative\": true}", "\"text\": \"Survey mark\", \"annotative\": true, \"scales\": [\"23\"]}"); },
       "", "entities[12].scales", "no context extension"},
      {"a scale listed twice", [] { return replaced("\"scales\": [\"23\", \"24\"]}", "\"scales\": [\"23\", \"23\"]}"); },
       "", "scales[1]", "listed twice"},
      {"a block that shows itself",
       [] { return replaced("{\"handle\": \"39\", \"type\": \"hatch\"", "{\"handle\": \"3B\", \"type\": \"insert\", \"layer\": \"11\", \"position\": [0, 0], \"block\": \"38\"},\n      {\"handle\": \"39\", \"type\": \"hatch\""); },
       "", "blocks[1].entities[0]", "the block \"DOOR\" contains itself (\"DOOR\" > \"DOOR\")"},
      {"blocks that show each other",
       [] {
         // Two changes are needed for the cycle. Block 38, DOOR, gets a reference to block 30; the
         // one put in before entity 31 below then makes that block, ROOMTAG, show DOOR in return.
         // Handles 3B and 3C must be free in the example, or the message would be about a
         // duplicate.
         std::string t = replaced("{\"handle\": \"39\", \"type\": \"hatch\"", "{\"handle\": \"3B\", \"type\": \"insert\", \"layer\": \"11\", \"position\": [0, 0], \"block\": \"30\"},\n      {\"handle\": \"39\", \"type\": \"hatch\"");
         auto at = t.find("{\"handle\": \"31\"");
         t.insert(at, "{\"handle\": \"3C\", \"type\": \"insert\", \"layer\": \"11\", \"position\": [0, 0], \"block\": \"38\"},\n      ");
         return t;
       },
       "", "blocks[", "contains itself (\"ROOMTAG\" > \"DOOR\" > \"ROOMTAG\")"},
      {"an unknown block", [] { return replaced("\"block\": \"38\"", "\"block\": \"77\""); }, "", "entities[16].block",
       "no block has the handle 77"},
      {"an attribute definition outside a block",
       [] { return replaced("\"type\": \"leader\"", "\"type\": \"attdef\""); }, "", "entities[8].type",
       "belong in the entities of a block"},
      {"an unknown entity type", [] { return replaced("\"type\": \"leader\"", "\"type\": \"line\""); }, "",
       "entities[8].type", "unknown entity type \"line\""},
      {"a field of another type", [] { return replaced("\"type\": \"leader\",", "\"type\": \"leader\", \"tag\": \"X\","); },
       "", "entities[8].tag", "belongs to attribute definitions"},
      {"invalid UTF-8", [] { return replaced("\"Kitchen\"", "\"Kit\xC3\x28hen\""); }, "", "entities[1].text",
       "invalid UTF-8"},
      {"invalid UTF-8 in a field name",
       [] { return replaced("\"name\": \"Walls\"", "\"name\": \"Walls\", \"N\xFF\": 1"); }, "",
       "layers[1].N\\xFF", "invalid JSON: invalid UTF-8"},
      {"a lone surrogate", [] { return replaced("\"Kitchen\"", "\"Kit\\ud800chen\""); }, "", "entities[1].text",
       "half of a surrogate pair"},
      {"an unescaped control character", [] { return replaced("\"Kitchen\"", "\"Kit\tchen\""); }, "",
       "entities[1].text", "must be escaped"},
      {"an unknown variable", [] { return replaced("\"MEASUREMENT\"", "\"MEASURE\""); }, "3:17", "variables.MEASURE",
       "unknown variable \"MEASURE\""},
      {"CLAYER as a variable", [] { return replaced("\"MEASUREMENT\"", "\"CLAYER\""); }, "", "variables.CLAYER",
       "currentLayer"},
      {"a variable that is not a whole number", [] { return replaced("\"MEASUREMENT\": 1", "\"MEASUREMENT\": 1.5"); },
       "", "variables.MEASUREMENT", "expected a whole number"},
      {"sections out of order",
       [] {
         // Moves the line instead of dropping it: cut out here and put back in front of pickfirst
         // below. The field is still there, so the message must be about the order and not about a
         // missing field.
         std::string t = replaced("  \"currentLayer\": \"12\",\n", "");
         return t.replace(t.find("  \"pickfirst\""), 0, "  \"currentLayer\": \"12\",\n");
       },
       "", "scales", "the field \"currentLayer\" must come before \"scales\""},
      {"a selection of a layer", [] { return replaced("\"pickfirst\": []", "\"pickfirst\": [\"12\"]"); }, "",
       "pickfirst[0]", "not an entity of the drawing"},
      {"a selection of an erased object", [] { return replaced("\"pickfirst\": []", "\"pickfirst\": [\"114\"]"); },
       "", "pickfirst[0]", "not an entity of the drawing"},
      {"text after the drawing", [&] { return text + "{}"; }, "", "", "unexpected text after the end of the document"},
      {"a byte order mark", [&] { return "\xEF\xBB\xBF" + text; }, "1:1", "", "byte order mark"},
      {"a missing comma", [] { return replaced("\"11\", \"name\": \"Walls\"", "\"11\" \"name\": \"Walls\""); }, "6:21",
       "layers[1].handle", "invalid JSON: expected ',' or '}'"},
      {"an escaped U+0000", [] { return replaced("\"Kitchen\"", "\"Kit\\u0000chen\""); }, "", "entities[1].text",
       "may not hold the character U+0000"},
      {"values nested too deep in a text that is not JSON",
       [] { return replaced("\"pickfirst\": []", "\"pickfirst\": " + std::string(100000, '[') + "\""); }, "",
       "pickfirst[0][0]", "invalid JSON: the values nest deeper than 256 levels"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // The quick pass gives up on every damaged file; the strict pass names the fault.
    EXPECT_EQ(nullptr, files::parseDrawingQuickly(d.text(), "plan.zkd"));
    std::string message = errorOf(d.text());
    // Ends the whole test at the first damage that is read without an error, as there is no
    // message for the checks below to look at.
    ASSERT_FALSE(message.empty()) << "read without complaint";
    EXPECT_TRUE(std::regex_search(message, std::regex("^plan\\.zkd:[0-9]+:[0-9]+: "))) << message;
    if (*d.place) {
      // The colon at the end keeps 1:1 from also matching 1:10 and the like.
      EXPECT_EQ(0u, message.find(std::string("plan.zkd:") + d.place + ":")) << message;
    }
    EXPECT_NE(std::string::npos, message.find(d.path)) << message;
    EXPECT_NE(std::string::npos, message.find(d.rule)) << message;
  }
}

TEST(DrawingFile, DrawingsOfExtremeShapesLoadAndRoundTrip) {
  struct Shape {
    const char* what;
    std::string text;
    std::size_t blocks, layers;
  };
  // Shapes that are cheap to write but hard on a reader: one that called itself for each level of
  // nesting would need 28,000 nested calls. The chain comes in both orders, so the block a
  // reference names stands after it in one file and before it in the other. The one layer expected
  // in the other shapes is why 40,000 layers give 40,001.
  const Shape shapes[] = {
      {"blocks nested 28,000 deep", drawing_shapes::nestedBlocks(28000, false), 28000, 1},
      {"blocks nested 28,000 deep, written innermost first", drawing_shapes::nestedBlocks(28000, true), 28000, 1},
      {"40,000 layers", drawing_shapes::manyLayers(40000), 0, 40001},
      {"40,000 blocks", drawing_shapes::manyBlocks(40000), 40000, 1},
      {"100,000 attributes", drawing_shapes::manyAttributes(100000), 1, 1},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    auto db = files::parseDrawing(s.text, "shape.zkd");
    EXPECT_EQ(s.blocks, db->blocks().size());
    EXPECT_EQ(s.layers, db->layers().size());
    std::string written = files::drawingText(*db);
    // Compares the writer's text with itself after another reading, as the made-up text need not
    // have the writer's layout. EXPECT_TRUE is used instead of EXPECT_EQ because a failure would
    // otherwise print both huge texts.
    EXPECT_TRUE(written == files::drawingText(*files::parseDrawing(written, "written.zkd")));
  }
  // A cycle at the end of a long chain is still found and named.
  std::string cycle = drawing_shapes::nestedBlocks(28000, false);
  const std::string empty = "\"entities\": []";
  // The innermost block is the last of the list, number 27,999, and its entities are empty. Giving
  // it a reference back to B0 closes the chain, so the cycle only shows after every level has been
  // followed.
  cycle.replace(cycle.find(empty), empty.size(), "\"entities\": [" + drawing_shapes::reference(0x500000, 0x100000) + "]");
  std::string message = errorOf(cycle);
  EXPECT_NE(std::string::npos, message.find("blocks[27999].entities[0]: the block \"B0\" contains itself (\"B0\" > \"B1\" > "))
      << message.substr(0, 200);
}

TEST(DrawingFile, AMissingFileIsAClearError) {
  TempDir dir;
  try {
    files::loadDrawing(dir.file("none.zkd"));
    // FAIL returns from the test and throws nothing, so the handler below does not catch it.
    FAIL() << "read a file that is not there";
  } catch (const files::FileError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find(dir.file("none.zkd")));
    EXPECT_NE(std::string::npos, std::string(e.what()).find("No such file"));
  }
}

TEST(DrawingFile, SavingIsAtomicWhenAnyStepFails) {
  TempDir dir;
  // Big enough to be written in several pieces.
  db::SyntheticDrawingOptions options;
  // Enough objects for a file of more than three pieces, as the ASSERT below checks; with fewer
  // pieces there would be no third write to fail.
  options.annotativeObjects = 30000;
  auto db = db::makeSyntheticDrawing(options);
  const std::string path = dir.file("big.zkd");
  files::saveDrawing(*db, path);
  const std::string saved = TempDir::read(path);
  ASSERT_GT(saved.size(), 3 * files::AtomicFileWriter::kChunk);
  // Changes the drawing after the good save. A faulty save that touched the file would then put a
  // different text there, and the modified flag is set, so a failure that cleared it would show.
  db->addLayer("Changed");
  ASSERT_TRUE(db->modified());
  struct Fault {
    const char* operation;
    int number;
    int error;
  };
  // One fault for each stage of a save: creating the temporary file, the first write, a write with
  // two pieces already out, the sync, and the rename that would put the new file in place.
  for (Fault f : {Fault{"create", 1, EACCES}, Fault{"write", 1, ENOSPC}, Fault{"write", 3, EIO},
                  Fault{"sync", 1, EIO}, Fault{"rename", 1, EXDEV}}) {
    SCOPED_TRACE(std::string(f.operation) + " " + std::to_string(f.number));
    // The hook is told the operation and its running number; it returns an error number to make
    // that one fail, or 0 to let it go on. It ends with each round, so the faults do not add up.
    files::FaultHookScope hook([f](const std::string& op, int n) { return op == f.operation && n == f.number ? f.error : 0; });
    try {
      files::saveDrawing(*db, path);
      FAIL() << "the fault went unnoticed";
    } catch (const files::FileError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(path)) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(std::strerror(f.error))) << e.what();
    }
    EXPECT_EQ(saved, TempDir::read(path)) << "the file on disk is intact";
    EXPECT_EQ((std::vector<std::string>{"big.zkd"}), dir.entries()) << "no temporary file is left";
    // The changes are still unsaved, so the flag must stay set; otherwise a caller could drop the
    // drawing believing it was written.
    EXPECT_TRUE(db->modified());
  }
  // With the last hook gone, the same save to the same path goes through, which shows that the
  // failed attempts left nothing in its way.
  files::saveDrawing(*db, path);
  EXPECT_FALSE(db->modified());
  EXPECT_EQ(files::drawingText(*db), TempDir::read(path));
}

TEST(DrawingFile, SavingKeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  std::string path = dir.write("plan.zkd", example());
  // Sets a mode of its own, 0600, because a save puts a new file in the old one's place. That file
  // has the mode it was created with unless the writer carries the old one over.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto db = files::loadDrawing(path);
  files::saveDrawing(*db, path);
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(path).permissions());
}

// A drawing marked read-only (by its mode bits, which hold for root too) is
// not replaced; a name as long as the folder allows still saves, its
// temporary name shortened.
TEST(DrawingFile, ReadOnlyFilesAreKeptAndLongNamesSave) {
  TempDir dir;
  std::string path = dir.write("plan.zkd", example());
  auto db = files::loadDrawing(path);
  db->addLayer("Changed");
  // Takes away write permission for owner, group and others alike. A rename needs write permission
  // on the folder and not on the file it replaces, so the system alone would let the save go
  // through; the writer has to look at the mode itself.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  try {
    files::saveDrawing(*db, path);
    FAIL() << "replaced a read-only file";
  } catch (const files::FileError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find(path + ": the file is read-only")) << e.what();
  }
  EXPECT_EQ(example(), TempDir::read(path));
  EXPECT_TRUE(db->modified());

  // 251 letters and the 4 of the extension make 255 bytes, the usual limit for a name. Anything
  // added to it for the temporary file would be too long, hence the need to shorten.
  const std::string longName = dir.file(std::string(251, 'n') + ".zkd");
  files::saveDrawing(*db, longName);
  EXPECT_EQ(files::drawingText(*db), TempDir::read(longName));
  EXPECT_EQ(2u, dir.entries().size()) << "no temporary file is left";
}

// What a save stopped half way (its process killed) left behind goes, found
// by its temporary name: only the regular files of that drawing's pattern
// made since the given time, never the drawing, another drawing's, an older
// one, a folder or a link.
TEST(DrawingFile, AStoppedSaveLeavesOnlyItsOwnTemporaryFilesToRemove) {
  TempDir dir;
  timespec since{};
  // Linux stamps files from the coarse clock. The ordinary one may already be a little ahead of
  // it, and a file made right after this line could then seem older than the time taken here and
  // be kept by mistake.
  clock_gettime(CLOCK_REALTIME_COARSE, &since);
  const std::string longName = std::string(251, 'n') + ".zkd";
  for (const std::string name : {"plan.zkd", "other.zkd", longName.c_str()}) dir.write(name, "drawing");
  // The saves as the writer starts them, stopped before they finish.
  auto plan = std::make_unique<files::AtomicFileWriter>(dir.file("plan.zkd"));
  auto other = std::make_unique<files::AtomicFileWriter>(dir.file("other.zkd"));
  // The three writers are held by pointers and neither finished nor destroyed before the folder is
  // looked at, so their temporary files are lying there as after a killed process. They are
  // declared after the folder and therefore destroyed before it.
  auto longOne = std::make_unique<files::AtomicFileWriter>(dir.file(longName));
  const std::vector<std::string> made = dir.entries();
  // Three drawings and one temporary file for each of the three writers.
  ASSERT_EQ(6u, made.size());
  // Four names close to plan.zkd's temporary ones, each to be kept for a different reason: a file
  // from an hour before, an ending of seven characters where the others have six, a folder, and a
  // link.
  const std::string kept[] = {".plan.zkd.tmp-older1", ".plan.zkd.tmp-longer1", ".plan.zkd.tmp-fold01",
                              ".plan.zkd.tmp-link01"};
  dir.write(kept[0], "an earlier one");
  // The first time is that of the last access, the second that of the last change; both are set an
  // hour before the start.
  const timespec earlier[2] = {{since.tv_sec - 3600, 0}, {since.tv_sec - 3600, 0}};
  utimensat(AT_FDCWD, dir.file(kept[0]).c_str(), earlier, 0);
  dir.write(kept[1], "");
  std::filesystem::create_directory(dir.file(kept[2]));
  // The link points to the drawing itself, a regular file made since the given time. Following the
  // link would make it look like something to remove, so it must be judged as a link.
  std::filesystem::create_symlink(dir.file("plan.zkd"), dir.file(kept[3]));

  for (const std::string name : {"plan.zkd", longName.c_str()})
    EXPECT_TRUE(files::removeStoppedSaveFiles(dir.file(name), since).empty());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  // Of the six entries made before, only the temporary files of the two drawings cleaned up are
  // expected to go. The long one begins with .nnn because its name was shortened. The three
  // drawings and the temporary file of other.zkd stay, so with the four kept names eight entries
  // remain.
  for (const std::string& name : made)
    if (name.rfind(".plan.zkd.", 0) != 0 && name.rfind(".nnn", 0) != 0) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, dir.entries());
  EXPECT_EQ("drawing", TempDir::read(dir.file("plan.zkd")));
}

}  // namespace
