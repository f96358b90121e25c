// LZHUF (Teledisk "advanced compression"): LZSS over a 4096-byte window of blanks, with an
// adaptive Huffman code for literals and match lengths and a fixed code for the upper six
// bits of a match distance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr unsigned LZHUF_WINDOW = 4096;
constexpr unsigned LZHUF_LOOKAHEAD = 60;
constexpr unsigned LZHUF_THRESHOLD = 2;
constexpr unsigned LZHUF_SYMBOLS = 256 - LZHUF_THRESHOLD + LZHUF_LOOKAHEAD;  // literals, lengths
constexpr unsigned LZHUF_NODES = LZHUF_SYMBOLS * 2 - 1;
constexpr unsigned LZHUF_ROOT = LZHUF_NODES - 1;

// The adaptive code tree. Siblings sit at an even and the next odd index; a node's bit is
// its index's lowest bit. Nodes stay ordered by count.
struct LzhufTree {
  unsigned freq[LZHUF_NODES + 1];
  unsigned parent[LZHUF_NODES + LZHUF_SYMBOLS];  // leaf of symbol s: LZHUF_NODES + s
  unsigned child[LZHUF_NODES];                   // the even one of a node's two children

  LzhufTree();
  // Counts one more `symbol`; halves the counts first when the root's reaches 0x8000.
  void update(unsigned symbol);

 private:
  void rebuild();
};

// The distance code: the first eight bits of a code give the distance's upper six bits
// and the code's length (3-8 bits, then six bits in all of the lower part follow).
struct LzhufDistanceCode {
  uint8_t upper[256], length[256];
  LzhufDistanceCode();
};

// Decompresses `size` bytes into `out`, at most `limit` bytes. 0 when it would exceed it.
int lzhuf_decode(const uint8_t* in, size_t size, std::vector<uint8_t>& out, size_t limit);
