// The attributes of a start tag gathered into one piece: the document must carry exactly the
// bytes of one attribute call per field, for every number (the most negative and the largest
// included), both truth values, texts, and pieces longer than the gathering buffer; gathered as
// a whole element too, and left by a failed check.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Morvik/xml_writer.h"
#include "planner/output/attribute_text.h"

namespace {

struct Field {
  const char* name;
  enum { NUMBER, TRUTH, TEXT } kind;
  int32_t number;
  std::string text;
};

Field number(const char* name, int32_t v) { return Field{name, Field::NUMBER, v, ""}; }
Field truth(const char* name, bool v) { return Field{name, Field::TRUTH, v ? 1 : 0, ""}; }
Field text(const char* name, const std::string& v) { return Field{name, Field::TEXT, 0, v}; }

struct AttributeCase {
  const char* name;
  std::vector<Field> fields;
};

std::string output_of(morvik::xml_writer& w) {
  char* bytes = nullptr;
  int length = 0;
  w.get_output(&bytes, &length);
  std::string s(bytes, static_cast<size_t>(length));
  free(bytes);
  return s;
}

enum class Form { PER_FIELD, GATHERED, ELEMENT };

// One element of the fields inside a root, written field by field, gathered into the open start
// tag, or gathered as the whole element. With fail_after, a check fails after that many fields
// and the writer ends what is open, as a failed job leaves its document.
std::string document(const std::vector<Field>& fields, Form form, int fail_after = -1) {
  morvik::xml_writer w;
  w.start_element("Root", morvik::xml_writer::CLOSED_TAG);
  bool gathered = form != Form::PER_FIELD;
  try {
    if (form != Form::ELEMENT) w.start_element("Msg", morvik::xml_writer::OPEN_TAG);
    AttributeText attrs = form == Form::ELEMENT ? AttributeText(w, "Msg") : AttributeText(w);
    int written = 0;
    for (const Field& f : fields) {
      if (written++ == fail_after) throw 1;
      switch (f.kind) {
        case Field::NUMBER:
          if (gathered)
            attrs.add(f.name, f.number);
          else
            w.attribute(f.name, static_cast<int>(f.number));
          break;
        case Field::TRUTH:
          if (gathered)
            attrs.add(f.name, f.number != 0);
          else
            w.attribute(f.name, f.number != 0);
          break;
        case Field::TEXT:
          if (gathered)
            attrs.add_text(f.name, f.text.c_str());
          else
            w.attribute(f.name, f.text.c_str());
          break;
      }
    }
    if (written == fail_after) throw 1;
    attrs.end();
    if (form != Form::ELEMENT) w.end_element();
    w.end_element();
  } catch (int) {
    w.end_all();
  }
  return output_of(w);
}

class GatheredAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(GatheredAttributes, WriteTheBytesOfOneCallPerField) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(document(c.fields, Form::PER_FIELD), document(c.fields, Form::GATHERED));
  EXPECT_EQ(document(c.fields, Form::PER_FIELD), document(c.fields, Form::ELEMENT));
}

// A check that fails among the fields leaves the element with the fields before it.
TEST_P(GatheredAttributes, AFailedCheckLeavesTheFieldsGatheredSoFar) {
  const AttributeCase& c = GetParam();
  for (int k = 0; k <= static_cast<int>(c.fields.size()); ++k) {
    std::string expected = document(c.fields, Form::PER_FIELD, k);
    EXPECT_EQ(expected, document(c.fields, Form::GATHERED, k)) << "after " << k;
    EXPECT_EQ(expected, document(c.fields, Form::ELEMENT, k)) << "after " << k;
  }
}

std::vector<Field> many_fields() {
  std::vector<Field> v;
  for (int i = 0; i < 60; ++i) v.push_back(number("PathId", -1000000 * i - i));
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatheredAttributes,
    ::testing::Values(
        AttributeCase{"none", {}},
        AttributeCase{"numbers_at_the_ends_of_the_range",
                      {number("A", 0), number("B", -1), number("C", INT32_MIN),
                       number("D", INT32_MAX), number("E", 10), number("F", -2147483647)}},
        AttributeCase{"truth_values", {truth("Local", true), truth("Local", false)}},
        AttributeCase{"texts", {text("TxPorts", "0,2"), text("RedundancyLevel", "partial"),
                                text("Phase", "")}},
        // A value longer than the gathering buffer goes out in pieces around it.
        AttributeCase{"a_text_longer_than_the_buffer",
                      {number("Nr", 3), text("Phase", std::string(700, '7')), number("End", 9)}},
        // Fields that fill the buffer several times over.
        AttributeCase{"fields_beyond_the_buffer", many_fields()}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

}  // namespace
