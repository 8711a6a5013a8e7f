// Which markup carries script a browser runs, decided on decoded attribute values: the script element's
// type (and language) rule, event-handler attributes, javascript: URLs and data: URLs. The rules follow
// what browsers do, so that what they run is scanned and what they only show is left alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zema::host {

// Answers whether a MIME type (lower case, parameters removed) names a script the plug-in processes.
using MimeTypeFilter = std::function<bool(const std::string&)>;

// A MIME type as a filter compares it: cut at the first ';', ASCII whitespace trimmed, lower case.
[[nodiscard]] std::string NormalizeMimeType(std::string_view type);

// A script element's type and language attributes (null: absent) as browsers judge them: absent or
// empty type (and no usable language), a JavaScript MIME type, or "module". A type with parameters
// ("text/javascript; charset=utf-8") is taken too, though browsers skip it: a few old ones ran it, and a
// block scanned in vain costs nothing. accepts adds the plug-in's own MIME types.
[[nodiscard]] bool IsScriptType(const std::string* type, const std::string* language, const MimeTypeFilter& accepts);

// on* attributes: the browser compiles their value as a function body.
[[nodiscard]] bool IsEventHandlerName(std::string_view name);

// href, src, action, formaction, data, xlink:href: a javascript: URL there runs when followed.
[[nodiscard]] bool IsUrlAttributeName(std::string_view name);

// Whether the URL parser reads scheme (lower case, with its colon) at the start of url: its leading C0
// controls and spaces skipped, tabs and newlines ignored, any case. Copies nothing.
[[nodiscard]] bool HasUrlScheme(std::string_view url, std::string_view scheme);

// SVG animate and set elements whose attributeName (this value) is href or xlink:href: the values
// they animate a link's href to are URLs the link follows when clicked.
[[nodiscard]] bool AnimatesHref(std::string_view attributeName);

// The scripts an animation attribute (values, to, from) of such an element gives its link: each
// javascript: URL among the ';'-separated values, or the one URL of to and from. Empty for any other
// attribute or URL.
[[nodiscard]] std::vector<std::string> AnimatedJavaScriptSources(std::string_view attribute, std::string_view value);

// Names that may carry script (handlers, URL attributes, srcdoc, the animation attributes above, a
// refresh's http-equiv and content): kept by the finder past its attribute limit.
[[nodiscard]] bool MayCarryScript(std::string_view name);

// The script a javascript: URL runs, as the browser gets it: the URL's leading and trailing C0 controls
// and spaces stripped, tabs and newlines removed, the scheme matched in any case, and the rest
// percent-decoded. Nothing for any other URL.
[[nodiscard]] std::optional<std::string> JavaScriptUrlSource(std::string_view url);

// The body of a data: URL (base64 or percent-encoded), as a script element fetches it. Nothing for any
// other URL, or one whose body does not decode (a browser's fetch fails, and nothing runs).
[[nodiscard]] std::optional<std::string> DataUrlBody(std::string_view url);

// A data: URL as fetch reads it: its media type's essence ("text/plain" when the URL names none), its
// charset parameter (both lower case; empty when absent) and its decoded body.
struct DataUrl {
  std::string MediaType;
  std::string Charset;
  std::string Body;
};
[[nodiscard]] std::optional<DataUrl> ParseDataUrl(std::string_view url);

}  // namespace zema::host
