	-- The tour's media: the scene's tune, looping, and on the right the movie over the second camera's view of the
	-- pile of boxes.
	hud.newTemplateInstance ( this.getUser ( ), "MediaHUD", "MediaHUD" )
	hud.playMovie ( hud.getComponent ( this.getUser ( ), "MediaHUD.Movie" ) )
	music.play ( application.getCurrentUserScene ( ), 0, 0 )
