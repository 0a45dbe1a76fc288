#include "TovraNativeRuntime/core/props.h"

namespace tovra::native::props {

namespace {

template <class T> void put(Object &o, std::string_view name, const T &v) { o.append(std::string(name), Value(v)); }

template <class T> void putOptional(Object &o, std::string_view name, const std::optional<T> &v) {
    if (v)
        put(o, name, *v);
}

void putObjects(Object &o, std::string_view name, const std::vector<Object> &v) {
    List l;
    for (const Object &item : v)
        l.push_back(Value(item));
    o.append(std::string(name), Value(std::move(l)));
}

std::optional<bool> flag(const Value *v) {
    if (!v)
        return std::nullopt;
    if (v->isBool())
        return v->asBool();
    if (v->isNumber() && (v->asDouble() == 0 || v->asDouble() == 1))
        return v->asDouble() == 1;
    return std::nullopt;
}

std::optional<double> number(const Value *v) {
    if (v && v->isNumber())
        return v->asDouble();
    if (v && v->isBool())
        return v->asBool() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::vector<Object>> objects(const Value *v) {
    if (!v || !v->isList())
        return std::nullopt;
    std::vector<Object> out;
    for (const Value &item : v->asList()) {
        if (!item.isObject())
            return std::nullopt;
        out.push_back(item.asObject());
    }
    return out;
}

} // namespace

void Field<Text>::read(const Value *v, std::string &out) {
    if (v && v->isString())
        out = v->asString();
}
void Field<Text>::write(Object &o, std::string_view name, const std::string &v) { put(o, name, v); }

void Field<OptText>::read(const Value *v, std::optional<std::string> &out) {
    if (v && v->isString())
        out = v->asString();
}
void Field<OptText>::write(Object &o, std::string_view name, const std::optional<std::string> &v) {
    putOptional(o, name, v);
}

void Field<Number>::read(const Value *v, double &out) {
    if (auto n = number(v))
        out = *n;
}
void Field<Number>::write(Object &o, std::string_view name, const double &v) { put(o, name, v); }

void Field<OptNumber>::read(const Value *v, std::optional<double> &out) {
    if (auto n = number(v))
        out = n;
}
void Field<OptNumber>::write(Object &o, std::string_view name, const std::optional<double> &v) {
    putOptional(o, name, v);
}

void Field<Flag>::read(const Value *v, bool &out) {
    if (auto f = flag(v))
        out = *f;
}
void Field<Flag>::write(Object &o, std::string_view name, const bool &v) { put(o, name, v); }

void Field<FlagOn>::read(const Value *v, bool &out) { Field<Flag>::read(v, out); }
void Field<FlagOn>::write(Object &o, std::string_view name, const bool &v) { put(o, name, v); }

void Field<Raw>::read(const Value *v, std::optional<Value> &out) {
    if (v)
        out = *v;
}
void Field<Raw>::write(Object &o, std::string_view name, const std::optional<Value> &v) { putOptional(o, name, v); }

void Field<OptObject>::read(const Value *v, std::optional<Object> &out) {
    if (v && v->isObject())
        out = v->asObject();
}
void Field<OptObject>::write(Object &o, std::string_view name, const std::optional<Object> &v) {
    putOptional(o, name, v);
}

void Field<OptTexts>::read(const Value *v, std::optional<std::vector<std::string>> &out) {
    if (!v || !v->isList())
        return;
    std::vector<std::string> texts;
    for (const Value &item : v->asList()) {
        if (!item.isString())
            return;
        texts.push_back(item.asString());
    }
    out = std::move(texts);
}
void Field<OptTexts>::write(Object &o, std::string_view name, const std::optional<std::vector<std::string>> &v) {
    if (!v)
        return;
    List l(v->begin(), v->end());
    o.append(std::string(name), Value(std::move(l)));
}

void Field<OptObjects>::read(const Value *v, std::optional<std::vector<Object>> &out) {
    if (auto objs = objects(v))
        out = std::move(objs);
}
void Field<OptObjects>::write(Object &o, std::string_view name, const std::optional<std::vector<Object>> &v) {
    if (v)
        putObjects(o, name, *v);
}

void Field<Objects>::read(const Value *v, std::vector<Object> &out) {
    if (auto objs = objects(v))
        out = std::move(*objs);
}
void Field<Objects>::write(Object &o, std::string_view name, const std::vector<Object> &v) { putObjects(o, name, v); }

std::optional<Object> decodeRecordJSON(std::string_view record, const Object &props) {
#define TOVRA_PROPS_BY_NAME(R)                                                                                         \
    if (record == #R)                                                                                                  \
        return R::decode(props).toJSON();
    TOVRA_PROPS_RECORDS(TOVRA_PROPS_BY_NAME)
#undef TOVRA_PROPS_BY_NAME
    return std::nullopt;
}

} // namespace tovra::native::props
