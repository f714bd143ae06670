-- Drives Ardour's session tool (ardour7-lua) for the DAW tests, with the
-- "None (Dummy)" audio backend, and prints what it finds as tab-separated
-- lines for the test to read:
--   list   SESSION_DIR                              the plug-in as Ardour lists it, and its parameters
--   render SESSION_DIR OUTPUT_DIR NAME N=VALUE...    an impulse on a track through the plug-in, exported
--   save   SESSION_DIR N=VALUE...                    a session with the plug-in on a track, saved
--   reopen SESSION_DIR                               that session loaded again, with the plug-in's parameters
-- N is a parameter index and VALUE its normalised value, as a VST 3 host sets it.
io.stdout:setvbuf ("no")

local command, folder = arg[1], arg[2]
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
        if p.type == ARDOUR.PluginType.VST3 and p.name == productName then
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
    local plugin = ARDOUR.LuaAPI.new_plugin (session, info.unique_id, ARDOUR.PluginType.VST3, "")
    if plugin:isnil () then fail ("cannot instantiate the plug-in") end
    if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then fail ("cannot add the plug-in") end
    return track, plugin
end

local function setParameters (plugin, first)
    for i = first, #arg do
        local index, value = arg[i]:match ("^(%d+)=(.+)$")
        if not index then fail ("bad parameter argument " .. arg[i]) end
        if not ARDOUR.LuaAPI.set_processor_param (plugin, tonumber (index), tonumber (value)) then
            fail ("cannot set parameter " .. index)
        end
    end
end

local function reportParameters (plugin)
    local p = plugin:to_insert ():plugin (0)
    report ("parameters", p:parameter_count ())
    for j = 0, p:parameter_count () - 1 do
        if p:parameter_is_control (j) and p:parameter_is_input (j) then
            local _, d = p:get_parameter_descriptor (j, ARDOUR.ParameterDescriptor ())
            d = d[2]
            report ("parameter", j, p:parameter_label (j), string.format ("%.9g", d.normal),
                    d.toggled and "toggled" or "continuous",
                    string.format ("%.9g", ARDOUR.LuaAPI.get_processor_param (plugin, j, true)))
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
    close_session ()

else
    fail ("unknown command " .. tostring (command))
end
