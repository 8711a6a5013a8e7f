/* Category codes of removable content, their bits in a CategoryMask, their default report labels, and
 * the host's exemption records. */
#ifndef ZEMA_CATEGORIES_H
#define ZEMA_CATEGORIES_H

#include <stddef.h>

#include "zema/abi.h"

/* The category under which a session asks the policy and reports policy removals. */
#define ZEMA_CATEGORY_SCRIPT 100

/* The bit of a category in a CategoryMask; 0 for a code the plug-in does not know. */
ZEMA_INLINE uint32_t ZemaCategoryBit(int32_t category) {
  switch (category) {
    case 100: return 0x00001u;
    case 101: return 0x00002u;
    case 102: return 0x00004u;
    case 103: return 0x00008u;
    case 200: return 0x00010u;
    case 201: return 0x00020u;
    case 202: return 0x00040u;
    case 203: return 0x00080u;
    case 300: return 0x00100u;
    case 301: return 0x00200u;
    case 302: return 0x00400u;
    case 303: return 0x00800u;
    case 304: return 0x01000u;
    case 305: return 0x02000u;
    case 306: return 0x04000u;
    case 307: return 0x08000u;
    case 308: return 0x10000u;
    case 400: return 0x20000u;
    default: return 0;
  }
}

/* The label a report carries when it is given an empty one; "" for a code without a default. */
ZEMA_INLINE const char* ZemaDefaultCategoryLabel(int32_t category) {
  switch (category) {
    case 100: case 101: case 102: case 103:
    case 200: case 201: case 202: case 203:
    case 300: return "(Script)";
    case 301: return "(Applet)";
    case 302: return "(ActiveX)";
    case 400: return "(GIF Animation)";
    default: return "";
  }
}

/* One element of the host's exemption list: two 32-bit words, the first of which the plug-in never
 * reads. */
typedef struct ZemaExemptionRecord {
  uint32_t Unread;
  uint32_t CategoryMask; /* categories this record exempts from removal, one CategoryBit each */
} ZemaExemptionRecord;

/* The host's list: a contiguous, possibly empty sequence of records. (A std::vector of records in
 * libstdc++ or MSVC begins with the same two pointers.) */
typedef struct ZemaExemptionList {
  const ZemaExemptionRecord* First;
  const ZemaExemptionRecord* End; /* one past the last record */
} ZemaExemptionList;

ZEMA_STATIC_ASSERT(sizeof(ZemaExemptionRecord) == 8, "an exemption record is two 32-bit words");
ZEMA_STATIC_ASSERT(offsetof(ZemaExemptionRecord, CategoryMask) == 4, "the mask is the second word");
ZEMA_STATIC_ASSERT(sizeof(ZemaExemptionList) == 2 * sizeof(void*), "an exemption list is two pointers");

#ifdef __cplusplus
namespace zema {
using ExemptionRecord = ::ZemaExemptionRecord;
using ExemptionList = ::ZemaExemptionList;
inline constexpr int32_t CATEGORY_SCRIPT = ZEMA_CATEGORY_SCRIPT;
[[nodiscard]] constexpr uint32_t CategoryBit(int32_t category) { return ::ZemaCategoryBit(category); }
[[nodiscard]] constexpr const char* DefaultCategoryLabel(int32_t category) {
  return ::ZemaDefaultCategoryLabel(category);
}
}  // namespace zema
#endif

#endif /* ZEMA_CATEGORIES_H */
