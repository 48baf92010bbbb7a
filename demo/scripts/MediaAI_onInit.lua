	-- The tour's media: the scene's tune, looping, and on the right the movie over the second camera's view of the
	-- pile of boxes. That view's square map fills a panel 144 pixels wide and 78 high on the 800 x 600 window: the
	-- camera sees as much wider than high, so that the panel shows the pile in its true proportions.
	local hScene = application.getCurrentUserScene ( )
	hud.newTemplateInstance ( this.getUser ( ), "MediaHUD", "MediaHUD" )
	hud.playMovie ( hud.getComponent ( this.getUser ( ), "MediaHUD.Movie" ) )
	camera.setAspectRatioScale ( scene.getTaggedObject ( hScene, "PileCamera" ), 144 / 78 )
	music.play ( hScene, 0, 0 )
