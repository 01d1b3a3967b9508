// A library that offers the version service the way the add-in library does: by holding a
// registration for as long as it is loaded.
#include "VersionService.h"

using namespace quillmere;

namespace {
const QuillmereServiceRegistration registration;
}
