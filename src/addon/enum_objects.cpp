#include "addon/classes.h"

namespace tellsar::addon {

// The order enum objects are exported first, before the classes.
void register_enum_exports() {}

}  // namespace tellsar::addon
