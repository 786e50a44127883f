#pragma once
// CGeography: the country, its provinces and their cities, with the byte ids
// that user records carry ("ui8Province", "ui8City"). Loaded once at start-up
// from a UTF-8 table, one place a line: province id, a tab, city id (0 for
// the province itself), a tab, the name; a city follows its province. Ids
// are fixed once: stored records hold them. Read on the user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Singleton.h"

class CGeoCity {
 public:
  CGeoCity(std::uint8_t id, std::u16string name) : m_id(id), m_name(std::move(name)) {}
  std::uint8_t GetId() const { return m_id; }
  const std::u16string& GetName() const { return m_name; }

 private:
  std::uint8_t m_id;
  std::u16string m_name;
};

class CGeoState {
 public:
  CGeoState(std::uint8_t id, std::u16string name) : m_id(id), m_name(std::move(name)) {}
  std::uint8_t GetId() const { return m_id; }
  const std::u16string& GetName() const { return m_name; }
  // In the table's order; empty for a province without cities.
  const std::vector<CGeoCity>& GetCities() const { return m_cities; }
  // Null when the province has no such city.
  const CGeoCity* FindCity(std::uint8_t id) const;
  const CGeoCity* FindCity(const std::u16string& name) const;

 private:
  friend class CGeography;
  std::uint8_t m_id;
  std::u16string m_name;
  std::vector<CGeoCity> m_cities;
};

class CGeoCountry {
 public:
  explicit CGeoCountry(std::u16string name) : m_name(std::move(name)) {}
  const std::u16string& GetName() const { return m_name; }
  const std::vector<CGeoState>& GetStates() const { return m_states; }
  // Null when unknown.
  const CGeoState* FindState(std::uint8_t id) const;
  const CGeoState* FindState(const std::u16string& name) const;

 private:
  friend class CGeography;
  std::u16string m_name;
  std::vector<CGeoState> m_states;
};

class CGeography : public CSingleton<CGeography> {
 public:
  // Replaces what was loaded; malformed lines, repeated ids and cities
  // without their province are skipped. False when the file cannot be read.
  bool LoadU8(const std::u16string& path);
  // The country of the user records (empty until loaded).
  const CGeoCountry* GetChinaData() const { return &m_china; }
  // Null for an unknown id.
  const CGeoState* GetChinaState(std::uint8_t id) const { return m_china.FindState(id); }

 private:
  friend class CSingleton<CGeography>;
  CGeography() : m_china(u"中国") {}

  CGeoCountry m_china;
};

extern template class CSingleton<CGeography>;
