-- Drives Ardour's session tool (ardour7-lua) for the DAW tests, with the
-- "None (Dummy)" audio backend, and prints what it finds as tab-separated
-- lines for the test to read:
--   list   SESSION_DIR                              the plug-in as Ardour lists it, and its parameters
--   render SESSION_DIR OUTPUT_DIR NAME N=VALUE...    an impulse on a track through the plug-in, exported
--   save   SESSION_DIR N=VALUE...                    a session with the plug-in on a track, saved
--   reopen SESSION_DIR [N=VALUE...]                  that session loaded again, with the plug-in's parameters;
--                                                    given values are then set and the session saved
--   preset SESSION_DIR LABEL                         a new session, the plug-in's preset LABEL chosen, saved,
--                                                    then new lanes
--   lanes  SESSION_DIR                               a new automation lane (Touch) for every parameter
-- RIVULEN_PLUGIN_FORMAT chooses the bundle: VST3 (the default) or LV2. For a
-- VST 3, N is a parameter index and VALUE its normalised value, as a VST 3
-- host sets it; for an LV2, N is a control port's index and VALUE its value.
-- The parameter lines are: index, name, default, kind, value, minimum,
-- maximum, value format; a lane line is the index and the lane's first value.
io.stdout:setvbuf ("no")

local command, folder = arg[1], arg[2]
local format = os.getenv ("RIVULEN_PLUGIN_FORMAT") or "VST3"
local pluginType = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local sessionName = "rivulen"
local sampleRate = 48000
local impulseAt = 4800

local function fail (message)
    print ("error\t" .. message)
    os.exit (1)
end

local productName = os.getenv ("RIVULEN_EXPECTED_PRODUCT") or fail ("RIVULEN_EXPECTED_PRODUCT is not set")

local function report (...)
    print (table.concat ({ ... }, "\t"))
end

ARDOUR.config ():set_hide_dummy_backend (false)
if AudioEngine:set_backend ("None (Dummy)", "", ""):isnil () then fail ("no dummy backend") end
AudioEngine:set_sample_rate (sampleRate)

local function findPlugin ()
    local found
    for p in ARDOUR.LuaAPI.list_plugins ():iter () do
        if p.type == pluginType and p.name == productName then
            if found then fail ("listed twice") end
            found = p
        end
    end
    if not found then fail (productName .. " is not listed") end
    return found
end

local function addTrackWithPlugin (session, info)
    local track = session:new_audio_track (1, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true):front ()
    local plugin = ARDOUR.LuaAPI.new_plugin (session, info.unique_id, pluginType, "")
    if plugin:isnil () then fail ("cannot instantiate the plug-in") end
    if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("cannot add the plug-in") end
    return track, plugin
end

-- The control Ardour shows for the plug-in's parameter N.
local function control (plugin, n)
    local ac = plugin:to_insert ():to_automatable ():automation_control (
        Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, n), false)
    if ac:isnil () then fail ("no control for parameter " .. n) end
    return ac
end

local function setParameters (plugin, first)
    for i = first, #arg do
        local index, value = arg[i]:match ("^(%d+)=(.+)$")
        if not index then fail ("bad parameter argument " .. arg[i]) end
        if format == "LV2" then
            control (plugin, tonumber (index)):set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
        elseif not ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)) then
            fail ("cannot set parameter " .. index)
        end
    end
    -- Values reach the plug-in with its next cycles.
    ARDOUR.LuaAPI.usleep (200000)
end

local function isParameter (p, j)
    return p:parameter_is_control (j) and p:parameter_is_input (j)
end

local function reportParameters (plugin)
    local p = plugin:to_insert ():plugin (0)
    report ("parameters", p:parameter_count ())
    for j = 0, p:parameter_count () - 1 do
        if isParameter (p, j) then
            local _, d = p:get_parameter_descriptor (j, ARDOUR.ParameterDescriptor ())
            d = d[2]
            local value = format == "LV2" and control (plugin, j):get_value ()
                          or ARDOUR.LuaAPI.get_processor_param (plugin, j, true)
            report ("parameter", j, p:parameter_label (j), string.format ("%.9g", d.normal),
                    d.toggled and "toggled" or "continuous", string.format ("%.9g", value),
                    string.format ("%.9g", d.lower), string.format ("%.9g", d.upper), d.print_fmt)
        end
    end
end

-- Touch on an empty lane records the control's current value as the lane's
-- first point, as a first touch of the control in Ardour's window does.
local function reportLanes (plugin)
    local p = plugin:to_insert ():plugin (0)
    for j = 0, p:parameter_count () - 1 do
        if isParameter (p, j) then
            local ac = control (plugin, j)
            ac:set_automation_state (ARDOUR.AutoState.Touch)
            for event in ac:alist ():events ():iter () do
                report ("lane", j, string.format ("%.9g", event.value))
                break
            end
        end
    end
end

if command == "list" then
    local session = create_session (folder, sessionName, sampleRate)
    if not session then fail ("cannot create a session") end
    local info = findPlugin ()
    report ("plugin", info.name, info.creator, info.category, info.unique_id)
    local _, plugin = addTrackWithPlugin (session, info)
    report ("streams", plugin:input_streams ():n_audio (), plugin:output_streams ():n_audio ())
    reportParameters (plugin)
    close_session ()

elseif command == "render" then
    local output, name = arg[3], arg[4]
    local session = create_session (folder, sessionName, sampleRate)
    if not session then fail ("cannot create a session") end
    local track, plugin = addTrackWithPlugin (session, findPlugin ())
    -- The impulse comes from a Lua DSP processor in front of the plug-in.
    local impulse = ARDOUR.LuaAPI.new_luaproc (session, "Rivulen Test Impulse")
    if impulse:isnil () then fail ("the impulse processor is not installed") end
    track:add_processor_by_index (impulse, 0, nil, true)
    setParameters (plugin, 5)
    local export = session:simple_export ()
    export:set_folder (output)
    export:set_name (name)
    export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348") -- "WAV @ session-rate"
    export:set_range (0, sampleRate)
    if not export:check_outputs () then fail ("nothing to export") end
    if not export:run_export () then fail ("export failed") end
    report ("impulse", impulseAt)
    report ("rendered", output .. "/" .. name .. ".wav")
    close_session ()

elseif command == "save" then
    local session = create_session (folder, sessionName, sampleRate)
    if not session then fail ("cannot create a session") end
    local _, plugin = addTrackWithPlugin (session, findPlugin ())
    setParameters (plugin, 3)
    session:save_state ("", false, false, false, false, false)
    reportParameters (plugin)
    close_session ()

elseif command == "reopen" then
    local session = load_session (folder, sessionName)
    if not session then fail ("cannot load the session") end
    local track = session:route_by_name ("Echo")
    if track:isnil () then fail ("the track is gone") end
    local plugin = track:nth_plugin (0)
    if plugin:isnil () then fail ("the plug-in is gone") end
    report ("plugin", plugin:display_name ())
    reportParameters (plugin)
    if #arg > 2 then
        setParameters (plugin, 3)
        session:save_state ("", false, false, false, false, false)
    end
    close_session ()

elseif command == "preset" then
    local session = create_session (folder, sessionName, sampleRate)
    if not session then fail ("cannot create a session") end
    local _, plugin = addTrackWithPlugin (session, findPlugin ())
    local p = plugin:to_insert ():plugin (0)
    local preset = p:preset_by_label (arg[3])
    if not preset then fail ("no preset " .. arg[3]) end
    if not p:load_preset (preset) then fail ("cannot load the preset " .. arg[3]) end
    ARDOUR.LuaAPI.usleep (200000)
    reportParameters (plugin)
    session:save_state ("", false, false, false, false, false)
    reportLanes (plugin)
    close_session ()

elseif command == "lanes" then
    local session = create_session (folder, sessionName, sampleRate)
    if not session then fail ("cannot create a session") end
    local _, plugin = addTrackWithPlugin (session, findPlugin ())
    reportLanes (plugin)
    close_session ()

else
    fail ("unknown command " .. tostring (command))
end
