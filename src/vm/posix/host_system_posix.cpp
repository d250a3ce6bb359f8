// The seams of a host without the products' Windows tools: the portable ones alone.
#include "vm/system.hpp"

namespace talvex::vm {

System HostSystem() { return PortableSystem(); }

}  // namespace talvex::vm
