// Included by every host header: the model's sources (built with
// DREL_MODEL_SOURCES) cannot reach the host layer, which sits under it.
#pragma once

#ifdef DREL_MODEL_SOURCES
#error "the model cannot include a host header: hosts call the model, never the other way"
#endif
