/*
 * Repairs lists of bars in two separate places. ValidateBarState works on the stored profile and
 * cuts a section's list at its first repeated value. CleanDockState works on records already
 * loaded, overwrites unwanted entries with 0 and then tidies the end of each list. Both let 0
 * repeat freely.
 */
#include "VELDMARK/core/BarState.h"

#include <cstdio>
#include <string>

#include "VELDMARK/core/AppProfile.h"

int ValidateBarState(const char* name) {
  CAppProfile& profile = GetAppProfile();
  char section[256];
  std::snprintf(section, sizeof section, "%s-Summary", name);
  const int sections = profile.GetProfileInt(section, "Bars", 0);
  int repaired = 0;
  for (int b = 0; b < sections; ++b) {
    std::snprintf(section, sizeof section, "%s-Bar%d", name, b);
    const int bars = profile.GetProfileInt(section, "Bars", 0);
    // Every distinct value is remembered, however many there are.
    std::vector<int> seen;
    for (int i = 0; i < bars; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Bar#%d", i);
      // A key that is not found reads as -1, which is remembered like a real value, so a second
      // such key counts as a duplicate.
      const int value = profile.GetProfileInt(section, key, -1);
      if (value == 0) {
        continue;
      }
      bool duplicate = false;
      for (int known : seen) {
        duplicate = duplicate || known == value;
      }
      if (!duplicate) {
        seen.push_back(value);
        continue;
      }
      // With values 5, 0, 7, 5, 9 the repeat is found at i = 3: Bar#3 and Bar#4 are written as
      // null and "Bars" becomes 3.
      for (int k = i; k < bars; ++k) {
        std::snprintf(key, sizeof key, "Bar#%d", k);
        profile.WriteProfileString(section, key, nullptr);
      }
      profile.WriteProfileInt(section, "Bars", i);
      repaired = 1;
      break;
    }
  }
  return repaired;
}

void CleanDockState(std::vector<ControlBarInfo>& bars) {
  for (const auto& p : bars) {
    const std::uint32_t placeholder = p.barId + 0x10000u;
    for (auto& q : bars) {
      // The record named by mruDockId keeps its placeholder for p; in the others it is blanked.
      if (&q == &p || q.barId == p.mruDockId || q.barIds.empty()) {
        continue;
      }
      // The last entry of a list is not examined.
      for (std::size_t k = 0; k + 1 < q.barIds.size(); ++k) {
        if (q.barIds[k] == placeholder) {
          q.barIds[k] = 0;
        }
      }
    }
  }
  for (auto& bar : bars) {
    auto& ids = bar.barIds;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == 0) {
        continue;
      }
      for (std::size_t j = i + 1; j < ids.size(); ++j) {
        if (ids[j] == ids[i]) {
          ids[j] = 0;
        }
      }
    }
    // {4, 4, 0} has become {4, 0, 0} here, is cut to {4} and ends as {4, 0}. A list of zeros alone
    // ends empty.
    while (!ids.empty() && ids.back() == 0) {
      ids.pop_back();
    }
    if (!ids.empty()) {
      ids.push_back(0);
    }
  }
}
