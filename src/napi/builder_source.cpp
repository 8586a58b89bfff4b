#include "napi/builder_source.h"

#include "napi/tape_format.h"

namespace tellsar::napi::tape {

namespace {

using json::FieldKind;

class Source {
public:
    bool ok = true;
    std::string js;

    void record(const json::RecordDesc& desc, int depth, const std::string& target) {
        if (depth > kMaxDepth) {
            ok = false;
            return;
        }
        const std::string o = "o" + std::to_string(depth);
        js += "{const " + o + "={};";
        for (const json::FieldDesc& f : desc.fields) {
            const std::string prop = o + "[" + key(f.js_name) + "]";
            switch (f.kind) {
                case FieldKind::String:
                case FieldKind::Enum: js += "if((v=I[i++])!==-1)" + prop + "=" + text("v") + ";"; break;
                case FieldKind::Bool: js += "if((v=I[i++])!==-1)" + prop + "=v===1;"; break;
                case FieldKind::I32:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    js += prop + "=I[i++];";
                    break;
                case FieldKind::F64:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    js += prop + "=F[f++];";
                    break;
                case FieldKind::Record:
                    if (may_be_absent(f)) js += "if(I[i++]===1)";
                    record(f.nested(), depth + 1, prop);
                    break;
                case FieldKind::List:
                    js += "if((v=I[i++])!==-1)";
                    list(*f.list, depth, prop);
                    break;
            }
        }
        js += target + "=" + o + ";}";
    }

    // The length has been read into v.
    void list(const json::ListDesc& desc, int depth, const std::string& target) {
        if (depth > kMaxDepth) {
            ok = false;
            return;
        }
        const std::string d = std::to_string(depth);
        const std::string n = "n" + d, a = "a" + d, j = "j" + d, slot = a + "[" + j + "]";
        js += "{const " + n + "=v," + a + "=A[u>>" + std::to_string(kChunkBits) + "][u++&" +
              std::to_string(kChunk - 1) + "];for(let " + j + "=0;" + j + "<" + n + ";" + j + "++)";
        switch (desc.element_kind) {
            case FieldKind::String:
            case FieldKind::Enum: js += slot + "=" + text("I[i++]") + ";"; break;
            case FieldKind::Bool: js += slot + "=I[i++]===1;"; break;
            case FieldKind::I32: js += slot + "=I[i++];"; break;
            case FieldKind::F64: js += slot + "=F[f++];"; break;
            case FieldKind::Record: record(desc.element_record(), depth + 1, slot); break;
            case FieldKind::List: ok = false; break;
        }
        js += target + "=" + a + ";}";
    }

private:
    // The text whose number is `number`; v holds it afterwards.
    static std::string text(const std::string& number) {
        return "S[" + (number == "v" ? number : "(v=" + number + ")") + ">>" + std::to_string(kChunkBits) + "][v&" +
               std::to_string(kChunk - 1) + "]";
    }

    // A quoted property name. Names are identifiers of the records' tables;
    // anything else is left to the property-by-property writer.
    std::string key(std::string_view name) {
        if (name.empty()) ok = false;
        for (char c : name) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '$';
            if (!plain) ok = false;
        }
        return "\"" + std::string(name) + "\"";
    }
};

// It names no global (a program may have replaced Array: the lists' arrays
// come made). The assignments are sloppy, as napi_set_named_property's are: a
// property a prototype makes read-only or getter-only is left off, not thrown
// over. That function takes no arguments: a strict wrapper puts the tape's
// arrays in the closure for the call and restores what was there after it (a
// setter may convert another list meanwhile), so that a setter of the
// program's that climbs to its caller finds neither the arrays nor a caller
// beyond it.
std::string wrap_builder(const std::string& body) {
    return "(function(){let $I,$F,$S,$A;const b=function(){const I=$I,F=$F,S=$S,A=$A;let i=0,f=0,u=0,v=0,r;" + body +
           "return r;};return (function(){\"use strict\";return function(I,F,S,A){"
           "const pI=$I,pF=$F,pS=$S,pA=$A;$I=I;$F=F;$S=S;$A=A;"
           "try{return b();}finally{$I=pI;$F=pF;$S=pS;$A=pA;}};})();})()";
}

}  // namespace

std::optional<std::string> list_source(const json::ListDesc& desc) {
    Source s;
    s.js += "v=I[i++];";
    s.list(desc, 0, "r");
    if (!s.ok) return std::nullopt;
    return wrap_builder(s.js);
}

std::optional<std::string> record_source(const json::RecordDesc& desc) {
    Source s;
    s.record(desc, 0, "r");
    if (!s.ok) return std::nullopt;
    return wrap_builder(s.js);
}

}  // namespace tellsar::napi::tape
