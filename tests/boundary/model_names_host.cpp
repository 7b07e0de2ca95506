// A model source that names a host header. It must not compile: the
// model's include path holds no host folder.
#include "common/process.h"
