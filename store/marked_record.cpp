// The marker and the factory record. Kept in a translation unit of its own so that
// no other code sees these bytes at compile time and the executable holds the
// marker exactly once.
#include "store/record.h"

namespace store {

// The factory record holds no zero byte, so a freshly built program has no password.
[[gnu::used]] const std::uint8_t kMarkedRecord[kMarkerLength + kRecordLength] = {
    0x96, 0x97, 0x98, 0x99,                                // marker
    '1',  '2',  '3',  '4',  '5', '6', '7', '8', '9', '0',  // factory record
    '1',  '2',  '3',  '4',  '5', '6', '7', '8', '9', '0',  //
    '1',  '2',  '3',  '4',  '5', '6', '7', '8', '9', '0',  //
};

}  // namespace store
