// A minimal JSON reader for test vectors: objects, arrays, numbers, strings, literals.
#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Turns JSON text into a tree of values by recursive descent, one function call per nesting level.
// The parser moves a single position through the text, and each value fills the node its caller
// passes in, so arrays and objects own their children. A failure is kept in a flag that the
// top-level call reports, and the tree may then be partly filled. Readers go through the lookup
// operator, which never fails.
struct JsonValue {
  enum Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;                            // ARRAY
  std::vector<std::pair<std::string, JsonValue>> members;  // OBJECT

  // Member `key` of an object; a NUL value when absent.
  const JsonValue& operator[](const char* key) const {
    // Static because a reference to it is returned; chained lookups through an absent key
    // therefore also end in a NUL value.
    static const JsonValue none;
    // Members keep their text order, so the first of duplicate keys wins.
    for (const auto& m : members)
      if (m.first == key) return m.second;
    return none;
  }
  bool has(const char* key) const {
    for (const auto& m : members)
      if (m.first == key) return true;
    return false;
  }
  // Drops any fraction; the number must be non-negative and fit an unsigned.
  unsigned u() const { return unsigned(number); }
};

class JsonParser {
 public:
  // Keeps only a reference, so the text must outlive the parser. Use one parser per text, as the
  // position is never rewound.
  explicit JsonParser(const std::string& s) : s_(s) {}
  // Parses the whole text; returns false on malformed input.
  bool parse(JsonValue& out) {
    ok_ = true;
    value(out);
    skip();
    // Anything but white space after the value is an error: "1 2" stops at position 2 of 3.
    return ok_ && pos_ == s_.size();
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
  bool ok_ = true;

  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) pos_++;
  }
  bool eat(char c) {
    skip();
    if (pos_ < s_.size() && s_[pos_] == c) {
      pos_++;
      return true;
    }
    return false;
  }
  // Jumping to the end makes every later read find nothing, so the nested calls unwind without
  // further checks.
  void fail() { ok_ = false; pos_ = s_.size(); }
  void string(std::string& out) {
    if (!eat('"')) return fail();
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c == '\\' && pos_ < s_.size()) c = s_[pos_++];  // vectors carry no escapes beyond \" and \\.
      out += c;
    }
    if (!eat('"')) fail();
  }
  void value(JsonValue& v) {
    skip();
    if (pos_ >= s_.size()) return fail();
    char c = s_[pos_];
    if (c == '{') {
      pos_++;
      v.type = JsonValue::OBJECT;
      if (eat('}')) return;
      do {
        std::pair<std::string, JsonValue> m;
        string(m.first);
        if (!eat(':')) return fail();
        value(m.second);
        v.members.push_back(std::move(m));
      } while (ok_ && eat(','));
      if (!eat('}')) fail();
    } else if (c == '[') {
      pos_++;
      v.type = JsonValue::ARRAY;
      if (eat(']')) return;
      do {
        // The element is added first and parsed in place; nested arrays grow their own vectors, so
        // the reference stays valid.
        v.items.emplace_back();
        value(v.items.back());
      } while (ok_ && eat(','));
      if (!eat(']')) fail();
    } else if (c == '"') {
      v.type = JsonValue::STRING;
      string(v.text);
    } else if (s_.compare(pos_, 4, "null") == 0) {
      // The type is left alone, so `v` must arrive fresh, with its default NUL.
      pos_ += 4;
    } else if (s_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      v.type = JsonValue::BOOL;
      v.number = 1;
    } else if (s_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      v.type = JsonValue::BOOL;
    } else {
      char* end = nullptr;
      v.type = JsonValue::NUMBER;
      v.number = strtod(s_.c_str() + pos_, &end);
      // No characters consumed means this is no value at all, such as the "]" in "[1,]".
      if (end == s_.c_str() + pos_) return fail();
      pos_ = size_t(end - s_.c_str());
    }
  }
};
