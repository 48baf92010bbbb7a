	-- The loading game shows nothing but a bar across the middle of the window, empty until the data pack comes.
	hud.newTemplateInstance ( this.getUser ( ), "StartupHUD", "StartupHUD" )
