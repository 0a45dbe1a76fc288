// The rows of the text components: Text, Heading and CodeBlock (text_views.cpp) and Markdown
// (markdown_view.cpp).
#pragma once

namespace tovra::native {

class DispatchTable;

void registerTextViews(DispatchTable &table);
void registerMarkdownView(DispatchTable &table);

} // namespace tovra::native
