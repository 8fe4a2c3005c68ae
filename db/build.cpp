// The build identity of vorix-db's parts: the version and the source revision of the build.
#include <string>

#include "db/format.h"
#include "io/version.h"
#include "vorix_revision.h"

namespace db {

std::string build_id() { return std::string(io::version()) + "+" + VORIX_REVISION; }

}  // namespace db
