// The rows of the display components, by file: icons, badges, tags and alerts
// (badge_views.cpp); progress bars and meters (bar_views.cpp); cards, empty states and
// skeletons (card_views.cpp); links and breadcrumbs (link_views.cpp); avatars and images
// (picture_views.cpp).
#pragma once

namespace tovra::native {

class DispatchTable;

void registerBadgeViews(DispatchTable &table);
void registerBarViews(DispatchTable &table);
void registerCardViews(DispatchTable &table);
void registerLinkViews(DispatchTable &table);
void registerPictureViews(DispatchTable &table);

} // namespace tovra::native
