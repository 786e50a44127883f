#pragma once
// The system emotions: the ordinary ones that "#" and their number may type,
// and the two families whose face is drawn at random (the first number of a
// family stands for "not drawn yet"). Each is drawn from one emoji glyph; the
// tool that makes the archive and the path manager share this table.

#include <cstdint>

namespace setvara {

struct EmotionGlyph {
  int id;
  char32_t glyph;
  int mark;  // a number drawn over the glyph (dice faces), 0 for none
};

inline constexpr EmotionGlyph kEmotions[] = {
    {1, 0x1F600, 0},  {2, 0x1F601, 0},  {3, 0x1F602, 0},  {4, 0x1F603, 0},  {5, 0x1F604, 0},
    {6, 0x1F605, 0},  {7, 0x1F606, 0},  {8, 0x1F609, 0},  {9, 0x1F60A, 0},  {10, 0x1F60B, 0},
    {11, 0x1F60E, 0}, {12, 0x1F60D, 0}, {13, 0x1F618, 0}, {14, 0x1F642, 0}, {15, 0x1F917, 0},
    {16, 0x1F914, 0}, {17, 0x1F610, 0}, {18, 0x1F611, 0}, {19, 0x1F644, 0}, {20, 0x1F60F, 0},
    {21, 0x1F623, 0}, {22, 0x1F625, 0}, {23, 0x1F62E, 0}, {24, 0x1F62A, 0}, {25, 0x1F62B, 0},
    {26, 0x1F634, 0}, {27, 0x1F60C, 0}, {28, 0x1F61B, 0}, {29, 0x1F61C, 0}, {30, 0x1F612, 0},
    {31, 0x1F613, 0}, {32, 0x1F614, 0}, {33, 0x1F615, 0}, {34, 0x1F632, 0}, {35, 0x1F61E, 0},
    {36, 0x1F61F, 0}, {37, 0x1F624, 0}, {38, 0x1F622, 0}, {39, 0x1F62D, 0}, {40, 0x1F631, 0},
    {41, 0x1F621, 0}, {42, 0x1F44D, 0}, {43, 0x1F44E, 0}, {44, 0x1F44F, 0}, {45, 0x1F64F, 0},
    {46, 0x1F4AA, 0}, {47, 0x2764, 0},  {48, 0x1F494, 0}, {49, 0x1F339, 0}, {50, 0x1F382, 0},
    // Dice: 180 before the throw, 181..186 the faces.
    {180, 0x1F3B2, 0}, {181, 0x1F3B2, 1}, {182, 0x1F3B2, 2}, {183, 0x1F3B2, 3}, {184, 0x1F3B2, 4},
    {185, 0x1F3B2, 5}, {186, 0x1F3B2, 6},
    // Rock, paper, scissors: 190 before the draw.
    {190, 0x1F91C, 0}, {191, 0x270A, 0}, {192, 0x270C, 0}, {193, 0x270B, 0},
};

inline const EmotionGlyph* FindEmotion(int id) {
  for (const EmotionGlyph& e : kEmotions) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

inline bool IsTypedEmotion(int id) { return id >= 1 && id < 180 && FindEmotion(id) != nullptr; }

}  // namespace setvara
