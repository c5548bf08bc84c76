#include "frame/default_instance.h"

namespace qz {

DefaultInstance& default_instance() {
    static DefaultInstance instance;
    return instance;
}

}  // namespace qz
