// The tokenizer's states, byte by byte across chunk boundaries, with the character-reference states
// left out (they never consume a byte that ends a token) and the comment's "<!" sub-states folded into
// the comment states they lead back to.
#include "finder/finder_impl.h"

namespace zema::host {

// Moves to state `next` and, when a byte is left, goes straight to that state's code: the common
// path through a tag skips the dispatch.
#define ZEMA_GO(next, label) \
  do {                       \
    state_ = (next);         \
    if (p == end) return p;  \
    c = *p;                  \
    goto label;              \
  } while (0)

// The states of the text between tags and of the tags themselves, the common path (a tag after a
// few bytes of text) in one loop: from p until the state leaves them or the chunk ends.
const uint8_t* ScriptFinder::Impl::DataAndTagStates(const uint8_t* p, const uint8_t* const end) {
  while (p < end) {
    uint8_t c = *p;
    // A case that sets state_ without advancing p hands the same byte to the next state, and the
    // other state functions work this way too. Before changing a case, check which of the two it
    // does: swallowing a byte that only ends a token could hide a '<' or '>' the next state must
    // see.
    switch (state_) {
      case State::Data: {
        // Text between tags is often a byte or two: look at those before calling memchr.
        const uint8_t* lt = nullptr;
        for (const uint8_t* q = p; q < end && q < p + 4; ++q)
          if (*q == '<') {
            lt = q;
            break;
          }
        if (!lt && end - p > 4) lt = Find(p + 4, end, '<');
        // The tree hears of the text before the tag that follows it is read. Text cut by a chunk's
        // end arrives in several calls, one for each piece.
        Text(p, lt ? lt : end);
        if (!lt) {
          p = end;
          break;
        }
        // Set before the next byte is known, because the chunk may end right after the '<'.
        // Settled() and BeginTag() both rely on this offset when the tag goes on in a later chunk.
        tagStart_ = At(lt);
        p = lt + 1;
        ZEMA_GO(State::TagOpen, tag_open);
      }
      case State::TagOpen:
      tag_open:
        // A run of SVG script text ends only where the '<' really opens markup. In "a < b" the
        // byte after '<' is a space, so the run stays open and keeps the '<' as script text.
        if (runOpen_ && (c == '!' || c == '/' || c == '?' || IsAlpha(c))) EndRun(tagStart_);
        if (c == '!') {
          state_ = State::MarkupDecl;
          markupKind_ = 0;
          markupMatched_ = 0;
          ++p;
        } else if (c == '/') {
          state_ = State::EndTagOpen;
          ++p;
        } else if (IsAlpha(c)) {
          BeginTag(tagStart_, false);
          ZEMA_GO(State::TagName, tag_name);
        } else if (c == '?') {
          state_ = State::BogusComment;
        } else {
          // The byte after the '<' is not consumed, as it may be another '<': in "<<a>" the first
          // is text and the second opens the tag.
          tree_.Text(true, true);  // the '<' was text
          state_ = State::Data;
        }
        break;
      case State::EndTagOpen:
        if (IsAlpha(c)) {
          BeginTag(tagStart_, true);
          ZEMA_GO(State::TagName, tag_name);
        } else if (c == '>') {
          // "</>" yields no tag and no comment. The run that the "</" ended starts again after the
          // '>'.
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else {
          state_ = State::BogusComment;
        }
        break;
      case State::TagName: {
      tag_name:
        const uint8_t* q = p;
        while (q < end && !(kNameStops[*q] & kEndsTagName)) ++q;
        // names_ and nameHash_ carry over between chunks, so "<scr" followed by "ipt>" gives the
        // single name "script" with the same hash as if it had come whole.
        AppendNames(p, q);
        p = q;
        if (p == end) break;
        const uint8_t x = *p++;
        if (x == 0) {
          AppendReplacement();
          break;
        }
        // The name's length and hash are saved here because attribute names are appended to the
        // same buffer, and StartAttr() seeds nameHash_ afresh for each of them.
        tagNameLength_ = namesLength_;
        tagNameHash_ = nameHash_;
        // p is already past the '>', hence p - 1. EmitTag() takes the position of the '>' itself
        // and chooses the state that follows, so no caller sets state_ after it.
        if (x == '>') EmitTag(p - 1);
        else if (x == '/') state_ = State::SelfClosing;
        else ZEMA_GO(State::BeforeAttrName, before_attr_name);
        break;
      }
      case State::BeforeAttrName:
      before_attr_name:
        if (IsSpace(c)) {
          while (++p < end && IsSpace(*p)) {
          }
          if (p == end) break;
          c = *p;
          goto before_attr_name;
        } else if (c == '/' || c == '>') {
          // Left unconsumed: AfterAttrName deals with '/' and '>' for both ways of getting there.
          state_ = State::AfterAttrName;
        } else {
          // StartAttr() also files the previous attribute. One stays open in cur_ until the next
          // begins or the tag is emitted, which is why a '=' after blanks can still give it a
          // value.
          StartAttr(At(p));
          // A '=' here is the first byte of a name. It is appended now because AttrName would take
          // it for the end of an empty name: `<a =b=c>` has an attribute "=b" with the value "c".
          if (c == '=') {
            AppendNames(p, p + 1);
            cur_.End = At(p) + 1;
            ++p;
          }
          ZEMA_GO(State::AttrName, attr_name);
        }
        break;
      case State::AttrName: {
      attr_name:
        const uint8_t* q = p;
        while (q < end && !(kNameStops[*q] & kEndsAttrName)) ++q;
        AppendNames(p, q);
        if (q > p) cur_.End = At(q);
        p = q;
        if (p == end) break;
        const uint8_t x = *p;
        if (x == 0) {
          AppendReplacement();
          cur_.End = At(++p);
        } else if (x == '=') {
          // The length is measured from namesLength_, so it has to be fixed before another name is
          // appended to the buffer.
          EndAttrName();
          // End takes in the '='. In `<a b=>`, counting from 0, the name is at 3 and End becomes
          // 5. With no value read, FinishAttr() puts the empty value at 5 as well.
          cur_.End = At(p) + 1;
          ++p;
          ZEMA_GO(State::BeforeAttrValue, before_attr_value);
        } else {
          EndAttrName();
          state_ = State::AfterAttrName;
        }
        break;
      }
      case State::AfterAttrName:
        if (IsSpace(c)) {
          ++p;
        } else if (c == '/') {
          state_ = State::SelfClosing;
          ++p;
        } else if (c == '=') {
          // Reached for a '=' parted from its name by blanks, as in `a = "x"`. cur_ is still that
          // attribute, so the value goes to it.
          cur_.End = At(p) + 1;
          state_ = State::BeforeAttrValue;
          ++p;
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          StartAttr(At(p));
          state_ = State::AttrName;
        }
        break;
      case State::BeforeAttrValue:
      before_attr_value:
        if (IsSpace(c)) {
          ++p;
        } else if (c == '"' || c == '\'') {
          cur_.Quote = static_cast<char>(c);
          cur_.HasValue = true;
          cur_.ValueOffset = At(p) + 1;
          cur_.End = cur_.ValueOffset;
          ++p;
          // The macro evaluates its state argument before it reloads c, so c is still the quote
          // here. The shared label then tells the two kinds apart by state_, which also works when
          // the value resumes in a later chunk.
          ZEMA_GO(c == '"' ? State::AttrValueDq : State::AttrValueSq, attr_value_quoted);
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          cur_.HasValue = true;
          cur_.ValueOffset = At(p);
          state_ = State::AttrValueUnquoted;
        }
        break;
      case State::AttrValueDq:
      case State::AttrValueSq: {
      attr_value_quoted:
        const uint8_t quote = state_ == State::AttrValueDq ? '"' : '\'';
        const uint8_t* q = Find(p, end, quote);
        if (!q) {
          p = end;
          break;
        }
        // Both offsets are absolute, so a value may span chunks. With the value starting at 9 and
        // the closing quote at 12, the length is 3.
        cur_.ValueLength = At(q) - cur_.ValueOffset;
        cur_.End = At(q) + 1;
        p = q + 1;
        ZEMA_GO(State::AfterAttrValueQuoted, after_attr_value_quoted);
      }
      case State::AttrValueUnquoted:
        while (p < end) {
          const uint8_t x = *p;
          // Only a blank or '>' ends an unquoted value; '/' and quotes belong to it. `<a href=x/>`
          // has the value "x/" and is not self-closing.
          if (IsSpace(x) || x == '>') {
            cur_.ValueLength = At(p) - cur_.ValueOffset;
            cur_.End = At(p);
            if (x == '>') {
              EmitTag(p);
            } else {
              state_ = State::BeforeAttrName;
            }
            ++p;
            break;
          }
          ++p;
        }
        break;
      case State::AfterAttrValueQuoted:
      after_attr_value_quoted:
        if (IsSpace(c)) {
          ++p;
          ZEMA_GO(State::BeforeAttrName, before_attr_name);
        } else if (c == '/') {
          state_ = State::SelfClosing;
          ++p;
        } else if (c == '>') {
          EmitTag(p);
          ++p;
        } else {
          // An attribute may follow a closing quote with no blank between, as in `a="x"b`, so the
          // byte is read again as the possible start of a name.
          state_ = State::BeforeAttrName;
        }
        break;
      case State::SelfClosing:
        if (c == '>') {
          selfClosing_ = true;
          EmitTag(p);
          ++p;
        } else {
          // A '/' not followed directly by '>' counts for nothing, and the byte after it is read
          // as if the '/' were a blank.
          state_ = State::BeforeAttrName;
        }
        break;
      default:
        return p;
    }
  }
  return p;
}

// The states of comments, doctypes, bogus comments and CDATA sections: from p until the state leaves them or the chunk ends.
const uint8_t* ScriptFinder::Impl::DeclarationStates(const uint8_t* p, const uint8_t* const end) {
  while (p < end) {
    uint8_t c = *p;
    switch (state_) {
      case State::MarkupDecl:
        if (markupKind_ == 0) {
          if (c == '-' || c == 'd' || c == 'D' || c == '[') {
            markupKind_ = c == '-' ? '-' : c == '[' ? '[' : 'd';
            markupMatched_ = 1;
            ++p;
          } else {
            state_ = State::BogusComment;
          }
        } else if (markupKind_ == '-') {
          if (c == '-') {
            state_ = State::CommentStart;
            ++p;
          } else {
            state_ = State::BogusComment;
          }
        } else {
          const std::string_view want = markupKind_ == 'd' ? "doctype" : "[CDATA[";
          const char got = markupKind_ == 'd' ? Lower(c) : static_cast<char>(c);
          if (got != want[markupMatched_]) {
            // The mismatching byte is left for BogusComment, since it may be the '>' that ends it:
            // "<!doc>" is a whole bogus comment. The letters matched before it cannot contain a
            // '>'.
            state_ = State::BogusComment;
            break;
          }
          ++p;
          if (++markupMatched_ == want.size()) {
            // Where the tree does not allow CDATA, the section is a bogus comment and ends at the
            // first '>', not at "]]>".
            state_ = markupKind_ == 'd' ? State::Doctype
                     : tree_.CdataAllowed() ? State::Cdata
                                            : State::BogusComment;
            if (state_ == State::Cdata) StartRun(At(p), true);
          }
        }
        break;
      // After "<!--", "<!---" and "--!": a '-' moves on, a '>' ends the comment (abruptly in the
      // first two), anything else is comment text.
      case State::CommentStart:
      case State::CommentStartDash:
      case State::CommentEndBang:
        if (c == '-') {
          state_ = state_ == State::CommentStart       ? State::CommentStartDash
                   : state_ == State::CommentStartDash ? State::CommentEnd
                                                       : State::CommentEndDash;
          ++p;
        } else if (c == '>') {
          state_ = State::Data;
          ++p;
          // StartRun() does nothing unless the innermost open script is an SVG one and the tree's
          // current script, so each end of markup can call it without checking.
          StartRun(At(p));
        } else {
          state_ = State::Comment;
        }
        break;
      case State::Comment: {
        const uint8_t* d = Find(p, end, '-');
        if (!d) {
          p = end;
          break;
        }
        state_ = State::CommentEndDash;
        p = d + 1;
        break;
      }
      case State::CommentEndDash:
        if (c == '-') {
          state_ = State::CommentEnd;
          ++p;
        } else {
          state_ = State::Comment;
        }
        break;
      case State::CommentEnd:
        if (c == '>') {
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else if (c == '!') {
          state_ = State::CommentEndBang;
          ++p;
        } else if (c == '-') {
          // Further dashes keep the state, so "--->" ends a comment just as "-->" does.
          ++p;
        } else {
          state_ = State::Comment;
        }
        break;
      case State::BogusComment:
      case State::Doctype: {
        const uint8_t* gt = Find(p, end, '>');
        if (!gt) {
          p = end;
          break;
        }
        state_ = State::Data;
        p = gt + 1;
        StartRun(At(p));
        break;
      }
      case State::Cdata: {
        const uint8_t* stop = Find(p, end, ']');
        Text(p, stop ? stop : end);
        if (!stop) {
          p = end;
          break;
        }
        state_ = State::CdataBracket;
        p = stop + 1;
        break;
      }
      case State::CdataBracket:
        if (c == ']') {
          state_ = State::CdataEnd;
          ++p;
        } else {
          // The ']' before this byte was text after all. Cdata stopped short of it when reporting,
          // so the tree is told of it here.
          tree_.Text(true, true);
          state_ = State::Cdata;
        }
        break;
      case State::CdataEnd:
        if (c == '>') {
          // At(p) is the '>', so two back is the first of the last two brackets. With "]]]>" at 10
          // to 13 the run ends at 11, and the bracket at 10 stays in the text.
          EndRun(At(p) - 2);  // before the "]]"
          state_ = State::Data;
          ++p;
          StartRun(At(p));
        } else if (c == ']') {
          tree_.Text(true, true);
          ++p;
        } else {
          tree_.Text(true, true);
          state_ = State::Cdata;
        }
        break;
      default:
        return p;
    }
  }
  return p;
}

// The states of raw text, RCDATA, script data and PLAINTEXT, and the end tag that may close them: from p until the state leaves them or the chunk ends.
const uint8_t* ScriptFinder::Impl::TextStates(const uint8_t* p, const uint8_t* const end) {
  while (p < end) {
    uint8_t c = *p;
    switch (state_) {
      case State::PlainText:
        p = end;
        break;
      case State::RcData:
      case State::RawText:
      case State::ScriptData: {
        const uint8_t* lt = Find(p, end, '<');
        if (!lt) {
          p = end;
          break;
        }
        // Kept as a member because the end tag may be recognized chunks later. It becomes that
        // tag's start, which is where a script's text ends.
        textLt_ = At(lt);
        state_ = State::TextLt;
        p = lt + 1;
        break;
      }
      case State::TextLt:
        if (c == '/') {
          state_ = State::TextEndTagOpen;
          ++p;
        } else if (c == '!' && textState_ == State::ScriptData) {
          state_ = State::EscapeStart;
          ++p;
        } else if (IsAlpha(c) && textState_ == State::Escaped) {
          matched_ = 0;
          state_ = State::DoubleEscapeStart;
        } else {
          // The byte is read again as text, so in "<</script>" the second '<' still gets its
          // chance to open the end tag.
          state_ = textState_;
        }
        break;
      case State::TextEndTagOpen:
        if (IsAlpha(c)) {
          matched_ = 0;
          state_ = State::TextEndTagName;
        } else {
          state_ = textState_;
        }
        break;
      case State::TextEndTagName:
        if (IsAlpha(c)) {
          // matched_ survives a chunk's end, so a split "</scr" and "ipt>" still match. A letter
          // too many fails as well: "</scripts>" has matched all six when the last 's' comes, and
          // is text.
          if (matched_ < rawName_.size() && Lower(c) == rawName_[matched_]) {
            ++matched_;
            ++p;
          } else {
            state_ = textState_;  // not the element's end tag: the letters are text
          }
        } else if (matched_ == rawName_.size() && (IsSpace(c) || c == '/' || c == '>')) {
          // BeginTag() clears the names and rawClosing_, so the name is filled in and the flag set
          // after it. The name is copied from rawName_, since its bytes may lie in an earlier
          // chunk.
          BeginTag(textLt_, true);
          std::memcpy(GrowNames(rawName_.size()), rawName_.data(), rawName_.size());
          tagNameLength_ = namesLength_;
          tagNameHash_ = finder::NameHash(rawName_);
          rawClosing_ = true;
          if (c == '>') {
            EmitTag(p);
          } else {
            // The tag states read the rest of the end tag, and rawClosing_ tells EmitTag() at the
            // '>' to close the raw text element. Until then the script stays open.
            state_ = c == '/' ? State::SelfClosing : State::BeforeAttrName;
          }
          ++p;
        } else {
          state_ = textState_;
        }
        break;
      default:
        return p;
    }
  }
  return p;
}

// The states of a script's "<!--" escapes and the "<script" inside them: from p until the state leaves them or the chunk ends.
const uint8_t* ScriptFinder::Impl::EscapeStates(const uint8_t* p, const uint8_t* const end) {
  while (p < end) {
    uint8_t c = *p;
    switch (state_) {
      case State::EscapeStart:
        if (c == '-') {
          state_ = State::EscapeStartDash;
          ++p;
        } else {
          state_ = State::ScriptData;
        }
        break;
      case State::EscapeStartDash:
        if (c == '-') {
          // From here a '<' that leads nowhere falls back to Escaped, not ScriptData. An end tag
          // still closes the script, as Escaped goes through TextLt too.
          textState_ = State::Escaped;
          // The dashes of "<!--" count as the first two of a closing "-->", so "<!-->" opens and
          // ends the escape at once.
          state_ = State::EscapedDashDash;
          ++p;
        } else {
          state_ = State::ScriptData;
        }
        break;
      case State::Escaped:
        while (p < end && *p != '-' && *p != '<') ++p;
        if (p == end) break;
        if (*p == '-') {
          state_ = State::EscapedDash;
        } else {
          textLt_ = At(p);
          state_ = State::TextLt;
        }
        ++p;
        break;
      case State::EscapedDash:
      case State::EscapedDashDash:
        if (c == '-') {
          state_ = State::EscapedDashDash;
          ++p;
        } else if (c == '<') {
          textLt_ = At(p);
          state_ = State::TextLt;
          ++p;
        } else if (c == '>' && state_ == State::EscapedDashDash) {
          state_ = textState_ = State::ScriptData;
          ++p;
        } else {
          state_ = State::Escaped;
          ++p;
        }
        break;
      case State::DoubleEscapeStart:
      case State::DoubleEscapeEnd: {
        static constexpr std::string_view kScript = "script";
        if (IsSpace(c) || c == '/' || c == '>') {
          // Entering and leaving share this test. Inside "<!--", "<script>" moves to
          // DoubleEscaped, where "</script>" only leads back to Escaped and does not close the
          // element; the next "</script>" does.
          const bool script = matched_ == kScript.size();
          if (state_ == State::DoubleEscapeStart) {
            state_ = textState_ = script ? State::DoubleEscaped : State::Escaped;
          } else {
            state_ = textState_ = script ? State::Escaped : State::DoubleEscaped;
          }
          ++p;
        } else if (IsAlpha(c)) {
          // A wrong or surplus letter sets matched_ to 7, one past the six of "script", and it
          // stays there. Neither "scripts" nor "xscript" can come back to a match.
          matched_ = (matched_ < kScript.size() && Lower(c) == kScript[matched_]) ? matched_ + 1
                                                                                   : static_cast<uint32_t>(kScript.size() + 1);
          ++p;
        } else {
          state_ = state_ == State::DoubleEscapeStart ? State::Escaped : State::DoubleEscaped;
        }
        break;
      }
      case State::DoubleEscaped:
        while (p < end && *p != '-' && *p != '<') ++p;
        if (p == end) break;
        // A '<' goes to DoubleEscapedLt and not to TextLt, which would take "</script>" for the
        // element's end tag.
        state_ = *p == '-' ? State::DoubleEscapedDash : State::DoubleEscapedLt;
        ++p;
        break;
      case State::DoubleEscapedDash:
      case State::DoubleEscapedDashDash:
        if (c == '-') {
          state_ = State::DoubleEscapedDashDash;
        } else if (c == '<') {
          state_ = State::DoubleEscapedLt;
        } else if (c == '>' && state_ == State::DoubleEscapedDashDash) {
          // "-->" ends both levels of escape at once, straight back to plain script data.
          state_ = textState_ = State::ScriptData;
        } else {
          state_ = State::DoubleEscaped;
        }
        ++p;
        break;
      case State::DoubleEscapedLt:
        if (c == '/') {
          matched_ = 0;
          state_ = State::DoubleEscapeEnd;
          ++p;
        } else {
          // The byte is left for DoubleEscaped, which must see it if it is a '-' or another '<'.
          state_ = State::DoubleEscaped;
        }
        break;
      default:
        return p;
    }
  }
  return p;
}

#undef ZEMA_GO

// Which of the functions above reads each state.
enum class StateGroup : uint8_t { DataAndTags, Declaration, Text, Escape };
// Relies on the order of the enumerators in State: each group is one unbroken range. A state
// placed in the wrong range would reach a function with no case for it, which returns p unchanged,
// and Continue() would loop forever.
constexpr StateGroup GroupOf(State s) {
  return s < State::MarkupDecl     ? StateGroup::DataAndTags
         : s < State::RcData       ? StateGroup::Declaration
         : s < State::EscapeStart  ? StateGroup::Text
                                   : StateGroup::Escape;
}

// chunk_ and base_ must already describe the chunk, as At() and the copies below are reckoned from
// them. A state function may return without having advanced p, having only changed state_; the
// next round then picks the function that reads on.
void ScriptFinder::Impl::Continue(const uint8_t* p, const uint8_t* const end) {
  while (p < end) {
    switch (GroupOf(state_)) {
      case StateGroup::DataAndTags: p = DataAndTagStates(p, end); break;
      case StateGroup::Declaration: p = DeclarationStates(p, end); break;
      case StateGroup::Text: p = TextStates(p, end); break;
      case StateGroup::Escape: p = EscapeStates(p, end); break;
    }
  }
  // Keep what the next chunk needs: a start tag's bytes so far, and the open scripts' text.
  if (inStartTag_) {
    // For a tag begun in an earlier chunk, the bytes before base_ are in tagBytes_ already. With
    // tagStart_ at 95 and base_ at 100, copying starts at 100.
    const uint64_t from = std::max(tagStart_, base_);
    tagBytes_.append(reinterpret_cast<const char*>(chunk_) + (from - base_), static_cast<size_t>(At(end) - from));
  }
  if (!scripts_.empty()) {
    // Starts at captured_ and not at base_, because CaptureView() may have copied part of this
    // chunk already when an inner script closed. Starting at base_ would double those bytes and
    // shift every later view.
    scriptBytes_.append(reinterpret_cast<const char*>(chunk_) + (captured_ - base_),
                        static_cast<size_t>(At(end) - captured_));
    captured_ = At(end);
  }
  pos_ = At(end);
}

}  // namespace zema::host
