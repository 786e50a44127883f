#include "GroupsModule.h"

#include "ModuleFile.h"

namespace messra_server {
namespace {

// A Prosody module for the group services. A room's owner chooses whether anyone may join by
// registering with the room (an open group); elsewhere registration needs an affiliation the room
// already gave (an approved request or an invitation), so a members-only group cannot be entered
// around its owners.
constexpr char kModule[] = R"lua(
local field = "{urn:tarvello:messra:0}roomconfig_open";

module:hook("muc-config-form", function(event)
	table.insert(event.form, {
		name = field;
		type = "boolean";
		label = "Anyone may join by registering";
		value = not not event.room._data.messra_open;
	});
end, 80);

module:hook("muc-config-submitted/"..field, function(event)
	local open = event.value and true or nil;
	if event.room._data.messra_open ~= open then
		event.room._data.messra_open = open;
		event.status_codes["104"] = true;
	end
end);

module:hook("muc-disco#info", function(event)
	if not event.form then return; end
	table.insert(event.form, { name = field; type = "boolean" });
	event.formdata[field] = not not event.room._data.messra_open;
	-- Searchers outside a members-only room see how many it has, not who.
	local count = 0;
	for _, affiliation in event.room:each_affiliation() do
		if affiliation == "owner" or affiliation == "admin" or affiliation == "member" then count = count + 1; end
	end
	table.insert(event.form, { name = "{urn:tarvello:messra:0}members"; type = "text-single" });
	event.formdata["{urn:tarvello:messra:0}members"] = tostring(count);
end);

module:hook("muc-pre-set-affiliation", function(event)
	-- Registration is the only path that sets an affiliation with a reserved nickname on the
	-- room's own authority.
	if event.actor == nil and event.previous_affiliation == "none" and event.affiliation == "member"
		and event.data and event.data.reserved_nickname and not event.room._data.messra_open then
		event.allowed = false;
		event.error = { type = "auth", condition = "registration-required" };
	end
end);
)lua";

}  // namespace

bool WriteGroupsModule(const std::string& dir) {
  return WriteModuleFile(dir, "mod_messra_groups.lua", kModule);
}

}  // namespace messra_server
