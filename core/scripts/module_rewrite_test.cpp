#include "core/scripts/module_rewrite.h"

#include <gtest/gtest.h>

namespace tovra::scripts {
namespace {

TEST(ModuleRewriteTest, WorkedExampleByteForByte) {
    std::string in = "import { x } from './lib.js';\n"
                     "export function ping(args, ctx) { return 'pong'; }\n"
                     "const base = 1;\n"
                     "export { base as h };\n";
    EXPECT_EQ(rewriteExportDefault(in), "// [scripts] dropped import: import { x } from './lib.js';\n"
                                        "function ping(args, ctx) { return 'pong'; }\n"
                                        "const base = 1;\n"
                                        "// [scripts] export-list mounted at end\n"
                                        "\n"
                                        "if (!globalThis.__tovra_scripts_default || typeof "
                                        "globalThis.__tovra_scripts_default !== 'object') {\n"
                                        "  globalThis.__tovra_scripts_default = {};\n"
                                        "}\n"
                                        "globalThis.__tovra_scripts_default[\"ping\"] = ping;\n"
                                        "globalThis.__tovra_scripts_default[\"h\"] = base;\n");
}

// One line in, its output line and the assignments it adds at the end.
TEST(ModuleRewriteTest, LineRules) {
    const std::string fb(kDefaultObjectFallback);
    auto set = [](std::string_view name, std::string_view local) {
        return "globalThis.__tovra_scripts_default[\"" + std::string(name) + "\"] = " + std::string(local) + ";\n";
    };
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\n" + fb},
        {"  import x from 'y'", "// [scripts] dropped import: import x from 'y'\n" + fb},
        {"import{a}from'b'", "// [scripts] dropped import: import{a}from'b'\n" + fb},
        {"import 'side.js';", "// [scripts] dropped import: import 'side.js';\n" + fb},
        {"import\"x\"", "import\"x\"\n" + fb},
        {"importer()", "importer()\n" + fb},
        {"export default", "globalThis.__tovra_scripts_default = \n" + fb},
        {"  export default { a, b }", "  globalThis.__tovra_scripts_default = { a, b }\n" + fb},
        {"export default{", "export default{\n" + fb},
        {"export  const a = 1", "export  const a = 1\n" + fb},
        {"export function total(a) {", "function total(a) {\n" + fb + set("total", "total")},
        {"\texport async function go() {}", "\tasync function go() {}\n" + fb + set("go", "go")},
        {"export class Cart {", "class Cart {\n" + fb + set("Cart", "Cart")},
        {"export const rate=2", "const rate=2\n" + fb + set("rate", "rate")},
        {"export let count;", "let count;\n" + fb + set("count;", "count;")},
        {"export var v: number", "var v: number\n" + fb + set("v", "v")},
        {"export const {a, b} = obj", "export const {a, b} = obj\n" + fb},
        {"export const ", "export const \n" + fb},
        {"  export { a, b as c ,, d }", "// [scripts] export-list mounted at end\n" + fb + set("a", "a") +
                                            set("c", "b") + set("d", "d")},
        {"export{x as default}", "// [scripts] export-list mounted at end\n" + fb + set("default", "x")},
        {"export { a,", "// [scripts] export-list mounted at end\n" + fb + set("a", "a")},
        {"export function f() {\r", "function f() {\r\n" + fb + set("f", "f")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rewriteExportDefault(c.in), c.out) << c.in;
}

TEST(ModuleRewriteTest, SplitsAtEveryLineFeedOnly) {
    const std::string fb(kDefaultObjectFallback);
    // A multi-line import or export list is read on its first line only.
    EXPECT_EQ(rewriteExportDefault("import {\n  a\n} from 'x'\nexport {\n b }"),
              "// [scripts] dropped import: import {\n  a\n} from 'x'\n"
              "// [scripts] export-list mounted at end\n b }\n" +
                  fb);
    // Prefixes inside a template string are rewritten like code.
    EXPECT_EQ(rewriteExportDefault("const s = `\n  export const q = 1\n`;"),
              "const s = `\n  const q = 1\n`;\n" + fb + "globalThis.__tovra_scripts_default[\"q\"] = q;\n");
    EXPECT_EQ(rewriteExportDefault("a\n\n"), "a\n\n\n" + fb);
}

TEST(ModuleRewriteTest, StringLiteralEscapesOnlyTheFive) {
    std::string out;
    writeJsStringLit(out, std::string("a\"b\\c\td\ne\rf\x01g\0h\xc3\xa9", 17));
    EXPECT_EQ(out, std::string("\"a\\\"b\\\\c\\td\\ne\\rf\x01g\0h\xc3\xa9\"", 24));
}

} // namespace
} // namespace tovra::scripts
