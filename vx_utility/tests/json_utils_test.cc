/*
 * Pins down how JSON values turn into text and into C++ types. Compact output is checked by
 * Python, so the writer is not judged by its own parser, while the readers run through tables of
 * inputs with the expected result and success flag. Scalar rules come first, then the array and
 * object accessors that apply them to an element or member, and vector round trips join both
 * directions. Refused conversions must return false without throwing and leave scalar outputs as
 * they were, so the tables preload each output with a recognisable value.
 */
#include "vx_utility/json/json_utils.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vx_utility/rvalue_ref.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vx_utility {
namespace {

using testing_support::RunCommand;
using testing_support::ScopedTempDir;
using testing_support::WriteBytes;

// Lets a mixed list such as {1, "two"} be written inline, each item converting to Json::Value.
// Starting from arrayValue keeps an empty list an array and not null.
Json::Value Array(std::initializer_list<Json::Value> items) {
  Json::Value array(Json::arrayValue);
  for (const Json::Value& item : items)
    array.append(item);
  return array;
}

// Each value is written as JSON text beside a Python literal of the same data, and the script's
// exit status says whether the two agree. The script has to exist, which is asserted first so that
// a wrong path is not mistaken for a mismatch.
TEST(JsonUtilsTest, CompactTextParsesBackWithPython) {
  // The runner names Debian's interpreter and the source tree; run by hand,
  // the same interpreter and this file's own folder stand in.
  const char* python_env = std::getenv("VX_PYTHON");
  const char* source_env = std::getenv("VX_SOURCE_DIR");
  const std::string python = python_env ? python_env : "/usr/bin/python3";
  const std::string tests_dir =
      source_env ? std::string(source_env) + "/vx_utility/tests"
                 : std::filesystem::path(__FILE__).parent_path().string();
  const std::string script = tests_dir + "/json_same_structure.py";
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());

  Json::Value nested(Json::objectValue);
  // Indexing creates missing members, so "outer" becomes an object on first use.
  nested["outer"]["inner"] = Array({1, "two", Json::Value(Json::nullValue)});
  nested["outer"]["empty_object"] = Json::Value(Json::objectValue);
  nested["empty_array"] = Json::Value(Json::arrayValue);
  // Both the key and the value hold characters that JSON must escape, so escaping is checked in
  // either place.
  nested["quote\"back\\slash"] = "tab\tnewline\n";

  // These sit at the edges of the number types. The lowest int is written as a subtraction because
  // 2147483648 does not fit in int. The value -9007199254740993 is one past 2 to the power 53 in
  // magnitude, so a trip through double would turn it into -9007199254740992. ~0ULL is the largest
  // unsigned 64-bit number.
  Json::Value numbers = Array({0, -2147483647 - 1, 4294967295u,
                               Json::Value(Json::Int64(-9007199254740993LL)),
                               Json::Value(Json::UInt64(~0ULL)),
                               0.1, -1.5e300, 1e-300, true, false});

  Json::Value unicode(Json::objectValue);
  // The text is given as UTF-8 bytes and includes a character outside the 16-bit range, which
  // would need a surrogate pair if the writer escaped it.
  unicode["caf\xc3\xa9"] = "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x
  // escape.
  unicode["control"] = std::string("a\x01" "b", 3);

  struct Case {
    Json::Value value;
    const char* python_literal;
  };
  const Case cases[] = {
      {nested,
       "{'outer': {'inner': [1, 'two', None], 'empty_object': {}},"
       " 'empty_array': [], 'quote\"back\\\\slash': 'tab\\tnewline\\n'}"},
      {numbers,
       "[0, -2147483648, 4294967295, -9007199254740993,"
       " 18446744073709551615, 0.1, -1.5e300, 1e-300, True, False]"},
      {unicode, "{'caf\\u00e9': '\\u65e5\\u672c \\U0001F600',"
                " 'control': 'a\\x01b'}"},
      {Json::Value("plain"), "'plain'"},
      {Json::Value(Json::nullValue), "None"},
  };
  for (const Case& c : cases) {
    const std::string text = JsonValueToString(c.value);
    // Compact text stays on one line. The newline inside the nested value must therefore appear in
    // escaped form.
    EXPECT_EQ(std::string::npos, text.find('\n')) << text;
    WriteBytes(dir.Join("value.json"), text);
    WriteBytes(dir.Join("expected.txt"), c.python_literal);
    int status = -1;
    const std::string out = RunCommand(
        "'" + python + "' '" + script + "' '" +
            dir.Join("value.json") + "' '" + dir.Join("expected.txt") + "'",
        &status);
    // Zero means that the command ran and reported agreement. Any other status prints the JSON
    // text and the script's output.
    EXPECT_EQ(0, status) << text << "\n" << out;
  }

  Json::Value simple(Json::objectValue);
  simple["a"] = 1;
  // This fixes the exact spelling too: no spaces and no trailing newline, which the structural
  // comparison would not notice.
  EXPECT_EQ("{\"a\":1}", JsonValueToString(simple));
}

// One row per input: the value each reader should produce, or nothing.
struct IntRow {
  Json::Value value;
  // When this is false, expected is ignored and the output must keep its preset value.
  bool ok;
  int expected;
};

TEST(JsonUtilsTest, IntConversions) {
  // Strings must be a whole number from end to end, so "12x" and a lone space fail. Range is
  // checked for strings and numbers alike: 3000000000 is above the int maximum of 2147483647, and
  // the twenty-digit string does not even fit in 64 bits. Doubles pass when in range, booleans
  // become 0 or 1, and null reads as 0, whereas arrays and objects are refused.
  const IntRow rows[] = {
      {"42", true, 42},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"12x", false, 0},
      {"3000000000", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {7, true, 7},
      {Json::Value(2147483648u), false, 0},
      {Json::Value(Json::Int64(-3000000000LL)), false, 0},
      {3.0, true, 3},
      {1e20, false, 0},
      {std::nan(""), false, 0},
      {true, true, 1},
      {Json::Value(Json::nullValue), true, 0},
      {Json::Value(Json::arrayValue), false, 0},
      {Json::Value(Json::objectValue), false, 0},
  };
  for (const IntRow& row : rows) {
    // No row expects -777, so a stray write on refusal cannot go unnoticed.
    int out = -777;
    EXPECT_EQ(row.ok, GetIntFromJson(row.value, &out)) << row.value;
    EXPECT_EQ(row.ok ? row.expected : -777, out)
        << row.value << ": refusals leave out untouched";
  }
}

TEST(JsonUtilsTest, UIntConversions) {
  struct Row {
    Json::Value value;
    bool ok;
    unsigned int expected;
  };
  // Minus signs need care, since C's unsigned parsers accept them and wrap:
  // "-18446744073709551615" would come out as 1 and look valid. The limit lies between 4294967295,
  // accepted, and 4294967296, refused. A trailing space counts as leftover text.
  const Row rows[] = {
      {"42", true, 42},
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {"-1", false, 0},
      {"-18446744073709551615", false, 0},
      {"8080 ", false, 0},
      {Json::Value(4294967295u), true, 4294967295u},
      {-1, false, 0},
      {1e10, false, 0},
      {2.0, true, 2},
      {false, true, 0},
      {Json::Value(Json::arrayValue), false, 0},
  };
  for (const Row& row : rows) {
    unsigned int out = 777;
    EXPECT_EQ(row.ok, GetUIntFromJson(row.value, &out)) << row.value;
    EXPECT_EQ(row.ok ? row.expected : 777u, out) << row.value;
  }
}

TEST(JsonUtilsTest, DoubleBoolAndStringConversions) {
  struct DoubleRow {
    Json::Value value;
    bool ok;
    double expected;
  };
  // "1e999" is well formed but too large for a double, so it must be refused and not returned as
  // infinity.
  const DoubleRow doubles[] = {
      {"1.5", true, 1.5},       {"-2e3", true, -2000.0},
      {"1.5x", false, 0},       {"", false, 0},
      {"1e999", false, 0},      {2, true, 2.0},
      {true, true, 1.0},        {Json::Value(Json::objectValue), false, 0},
      {Json::Value(Json::arrayValue), false, 0},
  };
  for (const DoubleRow& row : doubles) {
    double out = -7.25;
    // The preset -7.25 is exact in binary, so comparing for equality is sound.
    EXPECT_EQ(row.ok, GetDoubleFromJson(row.value, &out)) << row.value;
    EXPECT_EQ(row.ok ? row.expected : -7.25, out) << row.value;
  }

  struct BoolRow {
    Json::Value value;
    bool ok;
    bool expected;
  };
  // Strings are matched by exact spelling, so "TRUE" and "1" fail, while a real number is true
  // whenever it is not zero. Null reads as false, but arrays and objects are refused even when
  // empty.
  const BoolRow bools[] = {
      {"true", true, true},     {"false", true, false},
      {"TRUE", false, false},   {"1", false, false},
      {true, true, true},       {0, true, false},
      {2, true, true},          {0.0, true, false},
      {Json::Value(Json::nullValue), true, false},
      {Json::Value(Json::arrayValue), false, false},
      {Json::Value(Json::objectValue), false, false},
  };
  for (const BoolRow& row : bools) {
    // Start from the opposite of any expected result to see the write.
    bool out = !row.expected;
    EXPECT_EQ(row.ok, GetBoolFromJson(row.value, &out)) << row.value;
    EXPECT_EQ(row.ok ? row.expected : !row.expected, out) << row.value;
  }

  struct StringRow {
    Json::Value value;
    bool ok;
    const char* expected;
  };
  // 3000000000 fits in an unsigned int and keeps its digits. 1LL << 40 is 1099511627776, beyond 32
  // bits, and is expected in the form of a double with six significant digits, 1.09951e+12, so
  // large integers lose precision here. Null is refused, unlike in the number and bool readers.
  const StringRow strings[] = {
      {"text", true, "text"},
      {true, true, "true"},
      {false, true, "false"},
      {-7, true, "-7"},
      {Json::Value(3000000000u), true, "3000000000"},
      {1.5, true, "1.5"},
      {Json::Value(Json::Int64(1LL << 40)), true, "1.09951e+12"},
      {Json::Value(Json::nullValue), false, "unchanged"},
      {Array({1}), false, "unchanged"},
      {Json::Value(Json::objectValue), false, "unchanged"},
  };
  for (const StringRow& row : strings) {
    std::string out = "unchanged";
    EXPECT_EQ(row.ok, GetStringFromJson(row.value, &out)) << row.value;
    EXPECT_EQ(row.expected, out) << row.value;
  }
}

TEST(JsonUtilsTest, ArrayToVectorKeepsPrefixOnFailure) {
  // The old nines must go before reading starts. Then 1 and "2" are converted, "x" stops the run,
  // and 4 is not reached, leaving {1, 2}.
  std::vector<int> ints = {9, 9, 9};
  EXPECT_FALSE(JsonArrayToIntVector(Array({1, "2", "x", 4}), &ints));
  EXPECT_EQ((std::vector<int>{1, 2}), ints);

  EXPECT_FALSE(JsonArrayToIntVector(Json::Value(5), &ints));
  EXPECT_TRUE(ints.empty()) << "cleared even when not an array";

  std::vector<std::string> strings;
  // Elements follow the same rules as the single string reader, so a number and a boolean become
  // text.
  EXPECT_TRUE(JsonArrayToStringVector(Array({"a", 1, true}), &strings));
  EXPECT_EQ((std::vector<std::string>{"a", "1", "true"}), strings);

  std::vector<Json::Value> values;
  EXPECT_TRUE(JsonArrayToValueVector(Array({1, "a"}), &values));
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ(Json::Value("a"), values[1]);
  EXPECT_FALSE(JsonArrayToValueVector(Json::Value(Json::objectValue), &values));
  // A null output pointer must be refused and not written through.
  EXPECT_FALSE(JsonArrayToIntVector(Array({1}), nullptr));
}

TEST(JsonUtilsTest, VectorsRoundTripThroughArrays) {
  // The samples take in the limits of each type, an empty string and non-ASCII text, where a round
  // trip is most likely to lose something.
  const std::vector<int> ints = {-1, 0, std::numeric_limits<int>::max()};
  const std::vector<unsigned int> uints = {0, 4294967295u};
  const std::vector<std::string> strings = {"", "x", "\xc3\xa9"};
  const std::vector<bool> bools = {true, false};
  const std::vector<double> doubles = {0.5, -1e300};
  const std::vector<Json::Value> values = {Json::Value(1), Array({"a"})};

  std::vector<int> ints_back;
  std::vector<unsigned int> uints_back;
  std::vector<std::string> strings_back;
  std::vector<bool> bools_back;
  std::vector<double> doubles_back;
  std::vector<Json::Value> values_back;
  EXPECT_TRUE(JsonArrayToIntVector(IntVectorToJsonArray(ints), &ints_back));
  EXPECT_TRUE(
      JsonArrayToUIntVector(UIntVectorToJsonArray(uints), &uints_back));
  EXPECT_TRUE(JsonArrayToStringVector(StringVectorToJsonArray(strings),
                                      &strings_back));
  EXPECT_TRUE(
      JsonArrayToBoolVector(BoolVectorToJsonArray(bools), &bools_back));
  EXPECT_TRUE(JsonArrayToDoubleVector(DoubleVectorToJsonArray(doubles),
                                      &doubles_back));
  EXPECT_TRUE(JsonArrayToValueVector(ValueVectorToJsonArray(values),
                                     &values_back));
  EXPECT_EQ(ints, ints_back);
  EXPECT_EQ(uints, uints_back);
  EXPECT_EQ(strings, strings_back);
  EXPECT_EQ(bools, bools_back);
  EXPECT_EQ(doubles, doubles_back);
  EXPECT_EQ(values, values_back);

  // The round trip alone would not show bools stored as 1 and 0, because the bool reader accepts
  // numbers. The text does.
  EXPECT_EQ("[true,false]", JsonValueToString(BoolVectorToJsonArray(bools)));
  // An empty vector must become an empty array and not null, so that reading it back still
  // succeeds.
  EXPECT_EQ("[]", JsonValueToString(IntVectorToJsonArray({})));
  EXPECT_TRUE(StringVectorToJsonArray({}).isArray());
}

TEST(JsonUtilsTest, ArrayElementsAndObjectMembers) {
  // Several members are stored in a type other than the one asked for below, so each lookup is
  // followed by a conversion.
  Json::Value object(Json::objectValue);
  object["port"] = "8080";
  object["bad_port"] = "80x";
  object["ratio"] = 0.5;
  object["on"] = "true";
  object["name"] = 12;
  object["list"] = Array({"7", -3, "y"});

  unsigned int port = 0;
  EXPECT_TRUE(GetUIntFromJsonObject(object, "port", &port));
  EXPECT_EQ(8080u, port);
  // A value that does not convert, a missing name and a container that is not an object all fail
  // alike. The port read earlier must survive the three attempts.
  EXPECT_FALSE(GetUIntFromJsonObject(object, "bad_port", &port));
  EXPECT_FALSE(GetUIntFromJsonObject(object, "missing", &port));
  EXPECT_FALSE(GetUIntFromJsonObject(object["list"], "port", &port));
  EXPECT_EQ(8080u, port);

  double ratio = 0;
  EXPECT_TRUE(GetDoubleFromJsonObject(object, "ratio", &ratio));
  EXPECT_EQ(0.5, ratio);
  bool on = false;
  EXPECT_TRUE(GetBoolFromJsonObject(object, "on", &on));
  EXPECT_TRUE(on);
  std::string name;
  EXPECT_TRUE(GetStringFromJsonObject(object, "name", &name));
  EXPECT_EQ("12", name);
  int number = 0;
  // The same string member serves as int or unsigned; the type asked for decides the conversion.
  EXPECT_TRUE(GetIntFromJsonObject(object, "port", &number));
  EXPECT_EQ(8080, number);
  Json::Value list;
  EXPECT_TRUE(GetValueFromJsonObject(object, "list", &list));
  EXPECT_EQ(object["list"], list);
  EXPECT_FALSE(GetValueFromJsonObject(Json::Value(5), "list", &list));

  // This refers to the list inside object and does not copy it, so object must stay unchanged
  // while array is in use.
  const Json::Value& array = object["list"];
  int element = 0;
  EXPECT_TRUE(GetIntFromJsonArray(array, 0, &element));
  EXPECT_EQ(7, element);
  EXPECT_TRUE(GetIntFromJsonArray(array, 1, &element));
  EXPECT_EQ(-3, element);
  EXPECT_FALSE(GetIntFromJsonArray(array, 2, &element));
  EXPECT_FALSE(GetIntFromJsonArray(array, 3, &element)) << "past the end";
  // An index cut to 32 bits would become 0 here and wrongly find "7", so the bound has to be
  // checked at full width.
  EXPECT_FALSE(GetIntFromJsonArray(array, static_cast<size_t>(1) << 40,
                                   &element));
  unsigned int uelement = 0;
  // The element is -3, present but negative, so the failure comes from the conversion and not from
  // the index.
  EXPECT_FALSE(GetUIntFromJsonArray(array, 1, &uelement));
  std::string text;
  EXPECT_TRUE(GetStringFromJsonArray(array, 2, &text));
  EXPECT_EQ("y", text);
  bool flag = true;
  EXPECT_FALSE(GetBoolFromJsonArray(array, 2, &flag));
  double real = 0;
  EXPECT_TRUE(GetDoubleFromJsonArray(array, 0, &real));
  EXPECT_EQ(7.0, real);
  Json::Value copy;
  EXPECT_TRUE(GetValueFromJsonArray(array, 1, &copy));
  EXPECT_EQ(Json::Value(-3), copy);
  EXPECT_FALSE(GetValueFromJsonArray(object, 0, &copy)) << "not an array";
}

// Every reader over every kind of value: results may differ, nothing throws.
TEST(JsonUtilsTest, ReadersNeverThrow) {
  // Covers each kind of JSON value plus numbers that fit no int, among them NaN and infinity, for
  // which the library's own conversions throw.
  const Json::Value values[] = {
      Json::Value(Json::nullValue),
      Json::Value(-1),
      Json::Value(std::numeric_limits<Json::UInt64>::max()),
      Json::Value(std::numeric_limits<Json::Int64>::min()),
      Json::Value(1e300),
      Json::Value(-1e300),
      Json::Value(std::nan("")),
      Json::Value(std::numeric_limits<double>::infinity()),
      Json::Value("not a number"),
      Json::Value(true),
      Array({1, "a"}),
      Json::Value(Json::objectValue),
  };
  for (const Json::Value& value : values) {
    // Left unset because the results are not examined; a refused conversion writes nothing to
    // them.
    int i;
    unsigned int u;
    double d;
    bool b;
    std::string s;
    // The array and object accessors are also called on values of the wrong kind, which must end
    // in false and not in an exception.
    EXPECT_NO_THROW({
      GetIntFromJson(value, &i);
      GetUIntFromJson(value, &u);
      GetDoubleFromJson(value, &d);
      GetBoolFromJson(value, &b);
      GetStringFromJson(value, &s);
      GetIntFromJsonArray(value, 0, &i);
      GetIntFromJsonObject(value, "k", &i);
      JsonValueToString(value);
    }) << value;
  }
}

// std::function needs a callable that can be copied, so the holder must be copyable although its
// value was moved in. Each copy has to carry its own value, or one task would change the data of
// another.
TEST(JsonUtilsTest, RValueRefCopiesHoldTheirOwnValue) {
  Json::Value value(Json::objectValue);
  value["k"] = 1;
  RValueRefImpl<Json::Value> holder(std::move(value));
  // The capture copies holder, and mutable lets the body change that copy.
  std::function<int()> task = [holder]() mutable {
    holder.Get()["k"] = 2;
    return holder.Get()["k"].asInt();
  };
  std::function<int()> copy = task;
  // Running the copy sets 2 in its own captured value, so the original holder still reads 1.
  EXPECT_EQ(2, copy());
  EXPECT_EQ(1, holder.Get()["k"].asInt());
  RValueRefImpl<Json::Value> second = holder;
  second.Get()["k"] = 3;
  EXPECT_EQ(1, holder.Get()["k"].asInt());
  // Move gives the value up, so it comes last and second is not used again.
  EXPECT_EQ(3, second.Move()["k"].asInt());
}

}  // namespace
}  // namespace vx_utility
