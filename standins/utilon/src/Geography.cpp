/*
 * Builds a tree of provinces and their cities from a tab-separated file and finds entries by
 * number or name. Loading fills a separate country and moves it into place after a successful
 * read, so a failed read keeps the old tree. Pointers handed out lead into that tree and don't
 * outlast its replacement.
 */
#include "utilon/Geography.h"

#include "TextFile.h"

template class CSingleton<CGeography>;

namespace {

template <class Item, class Key>
const Item* FindIn(const std::vector<Item>& items, const Key& key) {
  for (const Item& item : items) {
    if constexpr (std::is_same_v<Key, std::u16string>) {
      if (item.GetName() == key) return &item;
    } else {
      if (item.GetId() == key) return &item;
    }
  }
  return nullptr;
}

}  // namespace

// Number 0 marks a province line in the file, so no city carries it.
const CGeoCity* CGeoState::FindCity(std::uint8_t id) const { return id == 0 ? nullptr : FindIn(m_cities, id); }

const CGeoCity* CGeoState::FindCity(const std::u16string& name) const { return FindIn(m_cities, name); }

const CGeoState* CGeoCountry::FindState(std::uint8_t id) const { return id == 0 ? nullptr : FindIn(m_states, id); }

const CGeoState* CGeoCountry::FindState(const std::u16string& name) const { return FindIn(m_states, name); }

bool CGeography::LoadU8(const std::u16string& path) {
  // The file has no line for the country, so its name is carried over.
  CGeoCountry country(m_china.GetName());
  const bool read = utilon::ForEachLine(path, [&](const std::u16string& line) {
    const std::vector<std::u16string> fields = utilon::SplitFields(line, u'\t');
    unsigned long state = 0;
    unsigned long city = 0;
    if (fields.size() != 3 || fields[2].empty() || !utilon::ParseNumber(fields[0], 1, 255, &state) ||
        !utilon::ParseNumber(fields[1], 0, 255, &city)) {
      return;
    }
    const auto stateId = static_cast<std::uint8_t>(state);
    // "3, 0, A" opens province 3, and "3, 7, B" after it adds city 7 there.
    if (city == 0) {
      // A repeated province adds nothing and does not become the last one: after 3, 4, 3, cities
      // of 3 are skipped.
      if (!country.FindState(stateId)) country.m_states.emplace_back(stateId, fields[2]);
      return;
    }
    // A city belongs to the province line it follows.
    if (country.m_states.empty() || country.m_states.back().GetId() != stateId) return;
    CGeoState& owner = country.m_states.back();
    if (!owner.FindCity(static_cast<std::uint8_t>(city))) owner.m_cities.emplace_back(static_cast<std::uint8_t>(city), fields[2]);
  });
  if (!read) return false;
  m_china = std::move(country);
  return true;
}
