	-- The loading game: install the pack the start-up document names, wait until it is there, then launch it
	-- with its network configuration. The step reached is kept in the user's environment between frames.
	local sPack = application.getCurrentUserEnvironmentVariable ( "VyrStartUpOptions.PackURI" )
	local sConfig = application.getCurrentUserEnvironmentVariable ( "VyrStartUpOptions.ConfigURI" )
	local nStep = application.getCurrentUserEnvironmentVariable ( "Startup.Step" ) or 0
	if ( sPack == nil ) or ( sPack == "" ) then return end
	if nStep == 0 then
		system.install ( sPack )
		application.setCurrentUserEnvironmentVariable ( "Startup.Step", 1 )
	elseif ( nStep == 1 ) and ( system.getInstallationStatus ( sPack ) >= 1 ) then
		application.setCurrentUserEnvironmentVariable ( "Startup.Step", 2 )
		system.launch ( sPack, sConfig or "" )
	end
