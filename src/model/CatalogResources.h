#pragma once

// Registers the shipped catalog resources (":/catalogs/..."); cheap after the first call.
void ensureCatalogResources();
