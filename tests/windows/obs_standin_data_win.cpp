// The stand-in obs.dll's settings and properties, written from libobs's
// documented behaviour:
//   obs_data      items of a name with a user value and a default value;
//                 a getter returns the user value, else the default, else
//                 0 or ""; obs_data_has_user_value tells whether the user
//                 value is set; a reference count from obs_data_create
//   obs_properties  a list of named properties; a group's properties
//                 belong to the group's property; obs_properties_get finds
//                 a property of the list or of its groups by name
// Only strings, doubles and integers, the kinds the filter keeps.
// windows.h first: it would not compile after libobs's intrinsics headers.
#include "obs_standin.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// One stored setting. A setter fills either number or text and leaves the other at 0 or "", while
// set tells a stored 0 or "" from nothing stored at all.
struct value {
    bool set = false;
    double number = 0;
    std::string text;
};

// The two values are kept apart so that setting a default never overwrites what the user chose,
// whichever call comes first.
struct item {
    value user, fallback;
};

const value &current(const item &i)
{
    // The set flag decides, not the content: a user value of 0 over a default of 0.6 gives 0. With
    // neither set, the fallback's initial 0 and "" come out, which is what the getters promise for
    // an unset name.
    return i.user.set ? i.user : i.fallback;
}

} // namespace

struct obs_data {
    long references = 1;
    std::map<std::string, item> items;
};

struct obs_property {
    std::string name, description, long_description;
    std::vector<std::pair<std::string, std::string>> list; // label, value
    obs_property_modified_t modified = nullptr;
    int info_type = 0;
    // Null except for a group. The property owns the list, but through a plain pointer, so
    // obs_properties_destroy has to free it.
    obs_properties_t *group = nullptr;
};

struct obs_properties {
    // Each property is allocated on its own, so the pointers handed to callers stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<obs_property>> properties;
};

STANDIN_EXPORT obs_data_t *obs_data_create()
{
    // The count starts at 1, and that reference belongs to the caller, who gives it back with
    // obs_data_release.
    return new obs_data();
}

STANDIN_EXPORT void obs_data_addref(obs_data_t *data)
{
    if (data)
        ++data->references;
}

STANDIN_EXPORT void obs_data_release(obs_data_t *data)
{
    // The last release frees the items too, and with them any string obtained from
    // obs_data_get_string.
    if (data && --data->references == 0)
        delete data;
}

STANDIN_EXPORT void obs_data_set_string(obs_data_t *data, const char *name, const char *val)
{
    // The whole user value is replaced, so a number stored under this name before becomes 0. A
    // null val is stored as "" and still counts as set.
    if (data && name)
        data->items[name].user = {true, 0, val ? val : ""};
}

STANDIN_EXPORT void obs_data_set_double(obs_data_t *data, const char *name, double val)
{
    if (data && name)
        data->items[name].user = {true, val, ""};
}

STANDIN_EXPORT void obs_data_set_int(obs_data_t *data, const char *name, long long val)
{
    // Integers share the number field with doubles, so either getter reads them. They are exact up
    // to 2^53 in magnitude.
    if (data && name)
        data->items[name].user = {true, double(val), ""};
}

STANDIN_EXPORT void obs_data_set_default_string(obs_data_t *data, const char *name, const char *val)
{
    if (data && name)
        data->items[name].fallback = {true, 0, val ? val : ""};
}

STANDIN_EXPORT void obs_data_set_default_double(obs_data_t *data, const char *name, double val)
{
    if (data && name)
        data->items[name].fallback = {true, val, ""};
}

STANDIN_EXPORT const char *obs_data_get_string(obs_data_t *data, const char *name)
{
    if (!data || !name)
        return "";
    auto found = data->items.find(name);
    // The lookup uses find, since operator[] would add an empty item on a mere read. The pointer
    // refers to the stored text, so a caller must copy it before setting that name again or
    // releasing the data. A name that holds a number gives "".
    return found == data->items.end() ? "" : current(found->second).text.c_str();
}

STANDIN_EXPORT double obs_data_get_double(obs_data_t *data, const char *name)
{
    if (!data || !name)
        return 0;
    auto found = data->items.find(name);
    return found == data->items.end() ? 0 : current(found->second).number;
}

STANDIN_EXPORT long long obs_data_get_int(obs_data_t *data, const char *name)
{
    // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2. Null arguments are
    // handled by obs_data_get_double.
    return (long long)obs_data_get_double(data, name);
}

STANDIN_EXPORT bool obs_data_has_user_value(obs_data_t *data, const char *name)
{
    if (!data || !name)
        return false;
    auto found = data->items.find(name);
    // A default alone gives false; a user value equal to the default still gives true.
    return found != data->items.end() && found->second.user.set;
}

// ------------------------------------------------------------ properties

static obs_property_t *add_property(obs_properties_t *props, const char *name,
                                    const char *description)
{
    if (!props || !name)
        return nullptr;
    // Names are not checked for duplicates: a second property of the same name is appended, and
    // obs_properties_get keeps finding the first. The list owns the new property.
    props->properties.push_back(std::make_unique<obs_property>());
    obs_property_t *p = props->properties.back().get();
    p->name = name;
    p->description = description ? description : "";
    return p;
}

STANDIN_EXPORT obs_properties_t *obs_properties_create(void)
{
    return new obs_properties();
}

STANDIN_EXPORT void obs_properties_destroy(obs_properties_t *props)
{
    if (!props)
        return;
    // Groups may nest, so each is destroyed recursively before the properties that point to them
    // go. A property without a group passes null, which returns at once.
    for (auto &p : props->properties)
        obs_properties_destroy(p->group);
    delete props;
}

STANDIN_EXPORT obs_property_t *obs_properties_get(obs_properties_t *props, const char *name)
{
    if (!props || !name)
        return nullptr;
    for (auto &p : props->properties) {
        if (p->name == name)
            return p.get();
        // Depth first, in the order of adding: a group's own name is compared before its contents,
        // and its contents before the next property. In a list of group A holding x, followed by
        // another x, the one inside A is found.
        if (obs_property_t *inner = obs_properties_get(p->group, name))
            return inner;
    }
    return nullptr;
}

STANDIN_EXPORT obs_property_t *obs_properties_add_float_slider(obs_properties_t *props,
                                                               const char *name,
                                                               const char *description, double,
                                                               double, double)
{
    // The range and step are dropped; only the name and description can be read back.
    return add_property(props, name, description);
}

STANDIN_EXPORT obs_property_t *obs_properties_add_button(obs_properties_t *props, const char *name,
                                                         const char *text, obs_property_clicked_t)
{
    return add_property(props, name, text);
}

STANDIN_EXPORT obs_property_t *obs_properties_add_text(obs_properties_t *props, const char *name,
                                                       const char *description, enum obs_text_type)
{
    return add_property(props, name, description);
}

STANDIN_EXPORT obs_property_t *obs_properties_add_list(obs_properties_t *props, const char *name,
                                                       const char *description, enum obs_combo_type,
                                                       enum obs_combo_format)
{
    return add_property(props, name, description);
}

STANDIN_EXPORT obs_property_t *obs_properties_add_group(obs_properties_t *props, const char *name,
                                                        const char *description,
                                                        enum obs_group_type,
                                                        obs_properties_t *group)
{
    obs_property_t *p = add_property(props, name, description);
    // The group's ownership passes to this call either way. When no property could be made the
    // group is destroyed here, so the caller must not free it after a null result.
    if (p)
        p->group = group;
    else
        obs_properties_destroy(group);
    return p;
}

STANDIN_EXPORT size_t obs_property_list_add_string(obs_property_t *p, const char *name,
                                                   const char *val)
{
    if (!p)
        return 0;
    p->list.emplace_back(name ? name : "", val ? val : "");
    // The index of the entry just added: 0 for the first, 1 for the second.
    return p->list.size() - 1;
}

STANDIN_EXPORT size_t obs_property_list_add_float(obs_property_t *p, const char *name, double val)
{
    if (!p)
        return 0;
    // std::to_string writes six decimals, so 0.5 reads back from obs_property_list_item_string as
    // "0.500000".
    p->list.emplace_back(name ? name : "", std::to_string(val));
    return p->list.size() - 1;
}

STANDIN_EXPORT void obs_property_set_long_description(obs_property_t *p,
                                                      const char *long_description)
{
    if (p)
        p->long_description = long_description ? long_description : "";
}

STANDIN_EXPORT void obs_property_set_modified_callback(obs_property_t *p,
                                                       obs_property_modified_t modified)
{
    if (p)
        p->modified = modified;
}

STANDIN_EXPORT void obs_property_text_set_info_type(obs_property_t *p, enum obs_text_info_type type)
{
    if (p)
        p->info_type = int(type);
}

STANDIN_EXPORT enum obs_text_info_type obs_property_text_info_type(obs_property_t *p)
{
    // A null property also reads as normal, so a caller has to check separately that the property
    // exists.
    return p ? static_cast<obs_text_info_type>(p->info_type) : OBS_TEXT_INFO_NORMAL;
}

STANDIN_EXPORT const char *obs_property_description(obs_property_t *p)
{
    // Null comes back only for a null property, because add_property turns a missing description
    // into "". The text belongs to the property and ends with it.
    return p ? p->description.c_str() : nullptr;
}

STANDIN_EXPORT size_t obs_property_list_item_count(obs_property_t *p)
{
    return p ? p->list.size() : 0;
}

STANDIN_EXPORT const char *obs_property_list_item_string(obs_property_t *p, size_t idx)
{
    // Gives the entry's value, not its label. An index equal to the count is already out of range
    // and gives null.
    return p && idx < p->list.size() ? p->list[idx].second.c_str() : nullptr;
}
