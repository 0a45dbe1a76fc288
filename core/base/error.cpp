#include "core/base/error.h"

namespace tovra {

std::string_view errorName(Error e) {
    switch (e) {
#define TOVRA_ERROR_NAME(name)                                                                                         \
    case Error::name:                                                                                                  \
        return #name;
        TOVRA_ERRORS(TOVRA_ERROR_NAME)
#undef TOVRA_ERROR_NAME
    }
    return "Internal";
}

} // namespace tovra
