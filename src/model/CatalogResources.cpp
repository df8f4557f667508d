// The shipped catalogs live in the library's resources; a static library has to register them itself.
#include "model/CatalogResources.h"

#include <mutex>

#include <QtGlobal>

void ensureCatalogResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(catalogs); });
}
