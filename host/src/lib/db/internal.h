// Pieces the database's source files share.
#pragma once

#include <memory>

#include "zkhost/db/db.h"

namespace zkhost::db {

// The host's context of a scale record (annotation.cpp).
std::unique_ptr<ZkDbAnnotationScale> makeScaleContext(Database* db, std::uint32_t scaleIndex);
// The scale record behind a context, when the context is one of db's; else kNoIndex.
std::uint32_t scaleIndexOfContext(const Database* db, const ZkDbObjectContext* context);
// The object context manager of a database (annotation.cpp).
std::unique_ptr<ZkDbObjectContextManager> makeContextManager(Database* db);

// Registers the protocol extensions of the database's classes, once (annotation.cpp).
void registerExtensions();

// The runtime class of a kind's views (objects.cpp).
const ZkRxClass* classOfKind(Kind kind);

}  // namespace zkhost::db
