/*
 * Expands a compressed stream by walking an adaptive code tree bit by bit and counting each
 * decoded symbol back into it. Symbols below 256 are output as bytes; the others are match
 * lengths, followed by a distance looked up in a fixed table, and are copied from a ring buffer of
 * recent output. The tree must be updated after each symbol, in order, because the counts so far
 * decide what the next code means.
 */
#include <cstring>
#include <memory>

#include "media/lzhuf.h"

namespace {
constexpr unsigned NODES = LZHUF_NODES;
constexpr unsigned ROOT = LZHUF_ROOT;
constexpr unsigned SYMBOLS = LZHUF_SYMBOLS;
constexpr unsigned MAX_FREQ = 0x8000;

struct BitReader {
  const uint8_t* in;
  size_t size;
  size_t bit = 0;
  bool more() const { return bit < size * 8; }
  unsigned get() {  // zeros past the end
    unsigned b = bit / 8 < size ? (in[bit / 8] >> (7 - bit % 8)) & 1 : 0;
    bit++;
    return b;
  }
  unsigned get_bits(unsigned n) {
    unsigned v = 0;
    while (n--) v = v << 1 | get();
    return v;
  }
};
}  // namespace

LzhufDistanceCode::LzhufDistanceCode() {
  // Codes of 3 to 8 bits for 1, 3, 8, 12, 24 and 16 values, assigned in order.
  static const unsigned counts[6] = {1, 3, 8, 12, 24, 16};
  unsigned value = 0, prefix = 0;
  // A code of len bits owns every 8-bit prefix that begins with it, 256 >> len entries. The groups
  // fill 32 + 48 + 64 + 48 + 48 + 16 = 256, the whole table.
  for (unsigned len = 3; len <= 8; len++) {
    for (unsigned k = 0; k < counts[len - 3]; k++, value++) {
      for (unsigned p = 0; p < (256u >> len); p++, prefix++) {
        upper[prefix] = uint8_t(value);
        length[prefix] = uint8_t(len);
      }
    }
  }
}

LzhufTree::LzhufTree() {
  for (unsigned i = 0; i < SYMBOLS; i++) {
    freq[i] = 1;
    child[i] = i + NODES;
    parent[i + NODES] = i;
  }
  for (unsigned i = 0, j = SYMBOLS; j <= ROOT; i += 2, j++) {
    freq[j] = freq[i] + freq[i + 1];
    child[j] = i;
    parent[i] = parent[i + 1] = j;
  }
  freq[NODES] = 0xFFFF;  // a sentinel above every count
  parent[ROOT] = 0;
}

void LzhufTree::rebuild() {
  unsigned j = 0;
  for (unsigned i = 0; i < NODES; i++) {
    if (child[i] >= NODES) {
      // Rounding up keeps a count of 1 from dropping to 0.
      freq[j] = (freq[i] + 1) / 2;
      child[j] = child[i];
      j++;
    }
  }
  for (unsigned i = 0, j = SYMBOLS; j < NODES; i += 2, j++) {
    unsigned f = freq[i] + freq[i + 1];
    unsigned k = j;
    while (f < freq[k - 1]) k--;
    std::memmove(&freq[k + 1], &freq[k], (j - k) * sizeof freq[0]);
    std::memmove(&child[k + 1], &child[k], (j - k) * sizeof child[0]);
    freq[k] = f;
    child[k] = i;
  }
  for (unsigned i = 0; i < NODES; i++) {
    unsigned k = child[i];
    parent[k] = i;
    if (k < NODES) parent[k + 1] = i;
  }
}

void LzhufTree::update(unsigned symbol) {
  if (freq[ROOT] == MAX_FREQ) rebuild();
  unsigned c = parent[symbol + NODES];
  do {
    unsigned k = ++freq[c];
    unsigned l = c + 1;
    if (k > freq[l]) {  // move c up past the nodes it now outweighs
      // With counts 1, 1, 1, 2, a first node raised to 2 trades places with the third, the last
      // one below 2. The sentinel stops this scan beyond the root.
      while (k > freq[++l]) {}
      l--;
      freq[c] = freq[l];
      freq[l] = k;
      unsigned i = child[c];
      parent[i] = l;
      if (i < NODES) parent[i + 1] = l;
      unsigned j = child[l];
      child[l] = i;
      parent[j] = c;
      if (j < NODES) parent[j + 1] = c;
      child[c] = j;
      c = l;
    }
    c = parent[c];
  } while (c != 0);
}

int lzhuf_decode(const uint8_t* in, size_t size, std::vector<uint8_t>& out, size_t limit) {
  static const LzhufDistanceCode distance;
  auto tree = std::make_unique<LzhufTree>();
  uint8_t window[LZHUF_WINDOW];
  std::memset(window, ' ', sizeof window);
  unsigned r = LZHUF_WINDOW - LZHUF_LOOKAHEAD;
  BitReader bits{in, size};
  out.clear();
  auto put = [&](uint8_t b) {
    out.push_back(b);
    window[r] = b;
    r = (r + 1) & (LZHUF_WINDOW - 1);
  };
  while (bits.more()) {
    unsigned c = tree->child[ROOT];
    while (c < NODES) c = tree->child[c + bits.get()];
    c -= NODES;
    tree->update(c);
    if (c < 256) {
      if (out.size() >= limit) return 0;
      put(uint8_t(c));
      continue;
    }
    unsigned first = bits.get_bits(8), low = first;
    // Code and lower part take length + 6 bits together; eight are already read, so length - 2
    // remain.
    for (unsigned k = 2; k < distance.length[first]; k++) low = low << 1 | bits.get();
    unsigned back = unsigned(distance.upper[first]) << 6 | (low & 0x3F);
    unsigned from = (r - back - 1) & (LZHUF_WINDOW - 1);
    // Symbol 256 means 3 bytes, symbol 313 means 60.
    unsigned length = c - 255 + LZHUF_THRESHOLD;
    if (out.size() + length > limit) return 0;
    // Copied byte by byte because source and destination may overlap: with back = 0 the previous
    // byte is repeated throughout.
    for (unsigned k = 0; k < length; k++) put(window[(from + k) & (LZHUF_WINDOW - 1)]);
  }
  return 1;
}
