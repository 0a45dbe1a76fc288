#include "Tovra/Web/web_content_policy.h"

#include <gtest/gtest.h>

namespace tovra::host::web {
namespace {

TEST(WebContentPolicy, StyleSheetsLoseEveryRemoteReferenceHoweverWritten) {
    struct Case {
        const char *label;
        std::string css;
        std::string expected;
    } cases[] = {
        {"a plain sheet is kept", ".a{color:red;background:linear-gradient(red,blue)}",
         ".a{color:red;background:linear-gradient(red,blue)}"},
        {"inline pictures and fragments are kept",
         ".a{background:url(data:image/png;base64,AAAA)}.b{filter:url(#blur)}.c{background:url( 'DATA:image/gif;base64,R0' )}",
         ".a{background:url(data:image/png;base64,AAAA)}.b{filter:url(#blur)}.c{background:url( 'DATA:image/gif;base64,R0' )}"},
        {"backgrounds", "body{background:url(http://127.0.0.1:9/b.png) red}", "body{background:none red}"},
        {"quoted, spaced and upper case", ".a{background-image:URL( \"//127.0.0.1:9/b\" )}", ".a{background-image:none}"},
        {"an escaped function name", ".a{background:u\\72 l(http://h/x)}.b{background:\\55\\52\\4c(http://h/y)}",
         ".a{background:none}.b{background:none}"},
        {"an escaped address", ".a{background:url(data\\:text/html,x)}", ".a{background:none}"},
        {"fonts", "@font-face{font-family:x;src:url(http://h/f.woff2) format('woff2'),local(x)}",
         "@font-face{font-family:x;src:none format('woff2'),local(x)}"},
        {"image sets and their strings",
         ".a{background:image-set(\"http://h/1.png\" 1x)}.b{background:-webkit-image-set(url(http://h/2.png) 2x)}",
         ".a{background:none}.b{background:none}"},
        {"an image set of inline pictures", ".a{background:image-set(\"data:image/png;base64,A\" 1x)}",
         ".a{background:image-set(\"data:image/png;base64,A\" 1x)}"},
        {"imports, however written",
         "@import url(http://h/a.css);@IMPORT 'b.css' screen;@\\69mport \"c.css\";.k{color:red}",
         ".k{color:red}"},
        {"an import in a block", "@media screen{@import 'x.css'}.k{}", "@media screen{}.k{}"},
        {"an import without its end", "@import 'x.css'", ""},
        {"cursors and list markers", ".a{cursor:url(http://h/c.cur),auto;list-style-image:url(ftp://h/x)}",
         ".a{cursor:none,auto;list-style-image:none}"},
        {"an empty address", ".a{background:url()}", ".a{background:none}"},
        {"texts that only look like addresses stay",
         ".a::before{content:\"url(http://h/x)\"}/* url(http://h/y) @import 'z' */.curl(x){}",
         ".a::before{content:\"url(http://h/x)\"}/* url(http://h/y) @import 'z' */.curl(x){}"},
        {"a comment does not join a name", ".a{background:ur/**/l(http://h/x)}", ".a{background:ur/**/l(http://h/x)}"},
        {"an unclosed address", ".a{background:url(http://h/x", ".a{background:none"},
        {"a removed import joins nothing", "u@import 'a';rl(http://h/x)/@import 'b';* \"*/ url(http://h/y)\"",
         "u rl(http://h/x)/ * \"*/ url(http://h/y)\""},
        {"a bracket in an image set closes nothing", ".a{background:image-set([ ) \"http://h/x\" ] 1x)}",
         ".a{background:none}"},
        {"a NUL is part of a name, as the engine reads it",
         std::string(".a{background:x\0url(data:image/png,(url(http://h/x)))}", 54),
         std::string(".a{background:x\0url(data:image/png,(none))}", 43)},
        {"a name after a refused address stays a name of its own",
         ".a{background:url(http://h/x)image-set(\"data:image/png,x\") url(http://h/y)-x}",
         ".a{background:none image-set(\"data:image/png,x\") none -x}"},
        {"an at-keyword, a hash or a dimension is no function, in a function too",
         ".a{background:cross-fade(@url(x) #url(y) 1url(z) 1.url(http://h/a) \"http://h/b\")}.b{margin:2url(q)}",
         ".a{background:none}.b{margin:2url(q)}"},
        {"a string the engine reads after an at-keyword is checked",
         ".a{background:cross-fade(@url(data:image/png,\" url(http://h/x)a)}",
         ".a{background:none"},
        {"a string ended by a line end", ".a{content:\"x\nb{background:url(http://h/z)}",
         ".a{content:\"x\nb{background:none}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withoutRemoteReferences(c.css), c.expected) << c.label;
}

TEST(WebContentPolicy, DeeplyNestedFunctionsAreRefusedWithoutExhaustingTheStack) {
    // Millions of open parentheses once took as many nested calls.
    const size_t depth = 4 << 20;
    std::string css = ".a{background:image-set(" + std::string(depth, '(') + "\"data:image/png,x\"" +
                      std::string(depth, ')') + ")}.b{color:red}";
    EXPECT_EQ(withoutRemoteReferences(css), ".a{background:none}.b{color:red}");
    std::string shallow = ".a{background:image-set(((\"data:image/png,x\")))}";
    EXPECT_EQ(withoutRemoteReferences(shallow), shallow);
}

TEST(WebContentPolicy, ASheetNestedPastTheBoundLosesWhatIsBelowIt) {
    auto nested = [](size_t depth, const std::string &open, const std::string &inner, const std::string &close) {
        std::string css;
        for (size_t k = 0; k < depth; ++k)
            css += open;
        css += inner;
        for (size_t k = 0; k < depth; ++k)
            css += close;
        return css;
    };
    // At the bound a sheet is kept whole; one level deeper, the innermost block is emptied.
    std::string kept = nested(64, "@media screen{", ".a{color:red}", "}");
    EXPECT_EQ(withoutRemoteReferences(kept), nested(64, "@media screen{", ".a{}", "}"))
        << "the rule's own block is the 65th level";
    std::string at = nested(63, "@media screen{", ".a{color:red}", "}");
    EXPECT_EQ(withoutRemoteReferences(at), at);
    // The 25,000 levels that ended the renderer: what follows the nest is kept.
    std::string deep = nested(25000, "@media screen{", ".x{color:red}", "}") + ".b{color:blue}";
    EXPECT_EQ(withoutRemoteReferences(deep), nested(64, "@media screen{", "@media screen{}", "}") + ".b{color:blue}");
    struct Case {
        const char *label;
        std::string css, expected;
    } cases[] = {
        {"brackets and functions count as levels",
         ".a{width:" + nested(70, "calc(", "1px", ")") + "}.b{}",
         ".a{width:" + nested(63, "calc(", "calc()", ")") + "}.b{}"},
        {"a closer inside a string or a comment closes nothing",
         nested(64, "{", "{\"}\"/*}*/ x}{y}", "}") + ".c{}",
         nested(64, "{", "{}{}", "}") + ".c{}"},
        {"a closer of another kind closes nothing", nested(64, "{", "{ ) ] }", "}") + "}.d{}",
         nested(64, "{", "{}", "}") + "}.d{}"},
        {"an unclosed deep block ends the sheet", nested(70, "{", "", ""), nested(64, "{", "{", "")},
        {"a loading function past the bound is refused", nested(63, "{", ".a{background:image-set(\"data:image/png,x\")}", "}"),
         nested(63, "{", ".a{background:none}", "}")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(withoutRemoteReferences(c.css), c.expected) << c.label;
        EXPECT_EQ(withoutRemoteReferences(c.expected), c.expected) << c.label << ": filtered again";
    }
}

TEST(WebContentPolicy, ThePolicyLetsThePageLoadItsOwnAndImagesAndConnectNowhere) {
    std::string p = contentPolicy("abc+/=");
    for (const char *directive :
         {"default-src 'none'", "script-src 'self' 'nonce-abc+/='", "style-src 'self' 'unsafe-inline'",
          "font-src 'self';", "img-src 'self' http: https: data:", "connect-src 'none'", "object-src 'none'",
          "base-uri 'none'", "form-action 'none'"})
        EXPECT_NE(p.find(directive), std::string::npos) << directive << " in " << p;
    EXPECT_EQ(contentPolicyElement("n").rfind(R"(<meta http-equiv="Content-Security-Policy" content="default-src)", 0),
              0u);
    std::string a = freshNonce(), b = freshNonce();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace tovra::host::web
