// The mark of what the platform library exports: the calls its public headers declare. Everything
// else in the library is hidden.
#pragma once

#define VKPLATFORM_API __attribute__((visibility("default")))
